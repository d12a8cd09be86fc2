#pragma once
// The test loader's plumbing: its switches, its log, its script, and the
// message-only window through which every completion reaches the host's loop.
#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace fake {

using Json = nlohmann::json;

std::string utf8(const wchar_t* text);
std::wstring wide(const std::string& text);

// FAKE_WV2_CONFIG (JSON object of switches), read once.
const Json& config();
bool flag(const char* name);

// One JSON line per call, numbered, appended to FAKE_WV2_LOG and flushed at once.
void log(Json entry);

// Runs `work` later on the thread that created the environment, from inside
// that thread's own message loop, never inside the call that asked for it.
void post(std::function<void()> work);
void after(unsigned ms, std::function<void()> work);
void createPostWindow();

// Objects alive by kind; written to the log when the loader is unloaded.
std::map<std::string, int>& liveObjects();

}  // namespace fake
