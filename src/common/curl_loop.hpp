#pragma once
//! The process's one loop of outgoing transfers: a thread that drives a libcurl multi handle, so
//! that a request waiting on a slow or silent server holds no thread of the task runtime. Started
//! on first use, stopped at exit.

#include <functional>

#include <curl/curl.h>

#include "common/curl_handle.hpp"

namespace zt::curl {

/// Called once when a transfer ends, on the loop's thread, with libcurl's result and the handle
/// given back (its callbacks have all run). Must not block: hand long work to a pool.
using transfer_done = std::function<void(CURLcode, easy_ptr)>;

/// Runs the transfer that `handle` is set up for on the loop. Any thread. When the loop cannot
/// take it (libcurl missing, the process ending), `done` runs at once with the failure.
void perform_async(easy_ptr handle, transfer_done done);

}  // namespace zt::curl
