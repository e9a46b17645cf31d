#pragma once
// A tournament's stage: the list of stage objects every player of it meets, drawn once when
// the tournament is created, with the kind rules of single play (a spike never follows a
// spike) and positions in the 720-wide reference frame.
#include <cstdint>
#include <string>
#include <vector>

#include "wire/BackendMessages.h"

namespace pobo::cloud::backend {

using StageObject = pobo::StageObject;

constexpr int kStageLength = 400;
constexpr float kStageMinX = 720.0f / 8.5f;   // 84.70588
constexpr float kStageMaxX = 720.0f / 1.18f;  // 610.1695

std::vector<StageObject> drawStage(uint64_t seed, int count = kStageLength);
// The JSON array text the start answer carries in "data":
// [{"item":"spikes","coordinate":84.70588,"hasLife":false},...]. Positions are written as the
// shortest text that reads back as the same 32-bit float.
std::string stageJson(const std::vector<StageObject>& stage);

}  // namespace pobo::cloud::backend
