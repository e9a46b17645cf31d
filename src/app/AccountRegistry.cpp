/*
 * Connects the names used in scene data to the account code: two component types go into the
 * component registry, and each button operation is bound to one method call. Both helpers wrap
 * such a call in a function that finds the live component when the button is pressed.
 */
#include "app/AccountRegistry.h"

#include "account/FBHolder.h"
#include "platform/scene/ComponentConfig.h"
#include "screens/SignInDialog.h"

namespace pobo {
namespace {

// A button operation on the scene's account component (nothing while none is awake).
template <class Fn>
Operations::Fn onAccount(Fn fn) {
  // No component need exist when the operations are registered, because the lookup runs at each
  // press. The string argument is ignored.
  return [fn](const std::string&) {
    if (FBHolder* fb = FBHolder::current()) fn(*fb);
  };
}

// The dialog counterpart of onAccount: a press with no current dialog does nothing.
template <class Fn>
Operations::Fn onDialog(Fn fn) {
  return [fn](const std::string&) {
    if (SignInDialog* dialog = SignInDialog::current()) fn(*dialog);
  };
}

}  // namespace

void registerAccountComponents() {
  ComponentRegistry::add<FBHolder>("FBHolder");
  ComponentRegistry::add<SignInDialog>("SignInDialog");
  Operations::add("FBHolder.FBLogin", onAccount([](FBHolder& fb) { fb.FBLogin(); }));
  Operations::add("FBHolder.FBLogout", onAccount([](FBHolder& fb) { fb.FBLogout(); }));
  Operations::add("FBHolder.openProfile", onAccount([](FBHolder& fb) { fb.openProfile(); }));
  Operations::add("SignInDialog.submit", onDialog([](SignInDialog& d) { d.submit(); }));
  Operations::add("SignInDialog.cancel", onDialog([](SignInDialog& d) { d.cancel(); }));
  Operations::add("SignInDialog.openBrowser", onDialog([](SignInDialog& d) { d.openBrowser(); }));
  Operations::add("SignInDialog.toggleNewAccount",
                  onDialog([](SignInDialog& d) { d.toggleNewAccount(); }));
}

}  // namespace pobo
