#pragma once

namespace pobo {
// Registers the engine's components plus every game component type and button operation the
// scene file may name. Call once before loading the scene.
void registerGameComponents();
}  // namespace pobo
