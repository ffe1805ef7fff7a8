#pragma once
//! The main window's one close decision, for a service that must end the program itself (the
//! updater's restart): it goes through the same question to the page as the window's close request.

#include <functional>
#include <string>

namespace zt::shell {

/// Implemented by the window service. Main thread.
class close_decision {
public:
    virtual ~close_decision() = default;
    /// Asks the page as a close request of the window does, with the payload's `reason` "restart".
    /// Once the page lets the window go (at once, after its question, or by not answering in time),
    /// `instead` runs in place of closing the window. While the page keeps the window, `instead`
    /// waits for the next close the page lets through. Without the window it runs at once.
    virtual void request_close(const std::string& label, std::function<void()> instead) = 0;
};

}  // namespace zt::shell
