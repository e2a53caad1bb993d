// envctl: the environment controller from the command line.
//
//   envctl <nats-url> <instance> start [channel]            start request (channel 9)
//   envctl <nats-url> <instance> configure-radio [channel]  configure-radio request
//   envctl <nats-url> <instance> watch <seconds>            print the cell's reports

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/controllers/EnvironmentController.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: envctl <nats-url> <instance> start [channel] | configure-radio [channel] | watch <seconds>\n");
    return 2;
  }
  SimCtrl::EnvironmentController env;
  if (!env.connect(argv[1], argv[2])) {
    std::fprintf(stderr, "envctl: %s\n", env.lastError().c_str());
    return 1;
  }
  std::string command = argv[3];
  int value = argc > 4 ? std::atoi(argv[4]) : -1;
  if (command == "start") return env.start(value >= 0 ? value : 9) ? 0 : 1;
  if (command == "configure-radio") return env.configureRadio(value >= 0 ? value : 9) ? 0 : 1;
  if (command == "watch") {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(value > 0 ? value : 10);
    SimCtrl::EnvironmentReport report;
    while (std::chrono::steady_clock::now() < until) {
      if (env.nextReport(report, std::chrono::milliseconds(200))) std::printf("%s\n", report.text().c_str());
      std::fflush(stdout);
    }
    return 0;
  }
  std::fprintf(stderr, "envctl: unknown command %s\n", command.c_str());
  return 2;
}
