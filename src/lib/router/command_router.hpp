#pragma once
//! The core's own commands (everything not prefixed "plugin:"): one table, one entry per command.
//! Synchronous commands run inside the dispatch; the others run as tasks of zt::runtime.

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/app_handle.hpp"

namespace zt::lib {

/// Takes the call's one answer: ok with the command's value, or a failure whose value is a JSON string.
/// Ordered, so records keep their members in declared order on the wire; a handler that takes
/// `zt::json` still converts implicitly (and then sorts the members).
using responder = std::function<void(bool ok, nlohmann::ordered_json value)>;

/// One call of a core command as the shell hands it over.
struct command_call {
    std::string name;
    zt::json payload;       // normally an object of named arguments
    bool raw_bytes = false;  // the call carried bytes instead of JSON; no core command accepts them
    zt::app_ptr app;
    responder respond;  // called exactly once for a handled call
    std::uint64_t page = 0;  // the calling page; 0 when no web view made the call
};

/// Dispatches `call`. Returns false, leaving `call` untouched, when no command has that name (the
/// shell then answers "Command {} not found"); true when the call was taken and is or will be answered.
auto command_router(command_call& call) -> bool;

}  // namespace zt::lib
