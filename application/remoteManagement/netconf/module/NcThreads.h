#pragma once
// Starting the agent's threads without ending the program when no thread can be had.

#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace NetConf {

// Makes `thread` run `body`. False, the thread left empty and `why` holding the system's
// reason, when no thread can be made (the process or the system has run out of threads):
// std::thread reports that by an exception, which would otherwise end the program.
template <class Body>
bool startThread(std::thread& thread, Body&& body, std::string& why) {
  try {
    thread = std::thread(std::forward<Body>(body));
    return true;
  } catch (const std::system_error& e) {
    why = e.what();
    return false;
  }
}

}  // namespace NetConf
