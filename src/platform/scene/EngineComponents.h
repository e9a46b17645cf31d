#pragma once

namespace pobo {
// Registers the engine's own component types (UI elements, audio, physics) by the names the
// scene file uses: "Panel", "Text", "Image", "RawImage", "Button", "InputField", "ScrollView",
// "VerticalLayout", "PictureAnimation", "AudioSource", "Rigidbody2D", "BoxCollider2D",
// "CircleCollider2D". Safe to call more than once.
void registerEngineComponents();
}  // namespace pobo
