// Whether an URL answers: a GET without following redirects, status 200 or 302.
#pragma once

#include <string>

namespace velmar {

// Blocks for at most the two 5 s time-outs; never throws; any failure is false. Call it on a worker
// or request thread, never on the main loop.
bool verificaURL(const std::string& url);

} // namespace velmar
