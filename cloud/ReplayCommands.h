#pragma once
// The verifier's side of a replay (built with the game: src/app/ReplayWorker.cpp), run in a
// process of its own (pobo-cloud replay-worker, or pobo --replay-worker for the game's
// embedded cloud): the game's state is class-wide, so each
// process replays one game at a time, and a replay that brings the engine down takes only its
// worker with it.
//
// Wire, on stdin and stdout: each request is a 4-byte little-endian length and the replay's
// compact form; each answer a 4-byte length and one JSON object: {"ok":true,"score":N,
// "gems":N,"cash":N,"lives":N,"revives":N,"stage":"HEX","frames":N,"seconds":S,"kind":N,
// "seed":N,"session":"...","autopilot":B} or {"ok":false,"error":"why"}.
#include <string>
#include <vector>

namespace pobo {

// Serves requests until stdin closes; 0 then.
int runReplayWorker();

// pobo-cloud verify FILE...: each file's verdict on one line ("FILE: score=... " or
// "FILE: refused: why"); 1 when any was refused.
int verifyReplayFiles(const std::vector<std::string>& files);

// One replay's answer, as the worker writes it.
std::string verifyReplayBytes(const std::string& bytes);

}  // namespace pobo
