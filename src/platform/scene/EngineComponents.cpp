/*
 * Fills the component registry with a factory for each built-in UI, audio and physics type.
 */
#include "platform/scene/EngineComponents.h"

#include "platform/audio/AudioSource.h"
#include "platform/physics/Physics2D.h"
#include "platform/scene/ComponentConfig.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Panel.h"
#include "platform/ui/PictureAnimation.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Text.h"
#include "platform/ui/VerticalLayout.h"

namespace pobo {

// Must run before ComponentRegistry::make is asked for one of these names, because make returns
// null for an unregistered one. A repeat call overwrites each entry with an equal factory, and
// would also replace a different one added under the same name. Each type needs a default
// constructor.
void registerEngineComponents() {
  ComponentRegistry::add<Panel>("Panel");
  ComponentRegistry::add<Text>("Text");
  ComponentRegistry::add<Image>("Image");
  ComponentRegistry::add<RawImage>("RawImage");
  ComponentRegistry::add<Button>("Button");
  ComponentRegistry::add<InputField>("InputField");
  ComponentRegistry::add<ScrollView>("ScrollView");
  ComponentRegistry::add<VerticalLayout>("VerticalLayout");
  ComponentRegistry::add<PictureAnimation>("PictureAnimation");
  ComponentRegistry::add<AudioSource>("AudioSource");
  ComponentRegistry::add<Rigidbody2D>("Rigidbody2D");
  ComponentRegistry::add<BoxCollider2D>("BoxCollider2D");
  ComponentRegistry::add<CircleCollider2D>("CircleCollider2D");
}

}  // namespace pobo
