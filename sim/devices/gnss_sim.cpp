// gnss_sim: the GNSS receiver model as a program, driven by one command per line on
// standard input (each answers one line).
//
//   gnss_sim <link path> [tsip|nmea] [talker] [period ms]
//   fix <lat deg> <lon deg> <alt m> | nofix | pps good|bad | received | quit
//
// It links <link path> (for example $ENB_ROOT/dev/ttyS1) to its pseudo-terminal, prints
// "ready <terminal>", and sends one report per period until "quit".

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/usage/Usage.h"
#include "sim/devices/GnssModel.h"

ENB_PROGRAM_USAGE(
    "usage: gnss_sim <link path> [tsip|nmea] [talker] [period ms]\n"
    "A GNSS receiver model on a pseudo-terminal, linked at <link path> (e.g.\n"
    "$ENB_ROOT/dev/ttyS1): prints \"ready <terminal>\" and sends one report every period (1000 ms;\n"
    "TSIP by default, NMEA with talker GN unless given). One command a line on standard input:\n"
    "  fix <lat deg> <lon deg> <alt m> | nofix | pps good|bad | received | quit\n")

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gnss_sim <link path> [tsip|nmea] [talker] [period ms]\n");
    return 2;
  }
  std::string protocol = argc > 2 ? argv[2] : "tsip";
  if (protocol != "tsip" && protocol != "nmea") {
    std::fprintf(stderr, "gnss_sim: protocol must be tsip or nmea\n");
    return 2;
  }
  std::string talker = argc > 3 ? argv[3] : "GN";
  int period = argc > 4 ? std::atoi(argv[4]) : 1000;
  if (talker.size() != 2 || period <= 0) {
    std::fprintf(stderr, "gnss_sim: the talker has two letters, the period is positive\n");
    return 2;
  }
  Sim::GnssModel gnss(protocol == "tsip" ? Sim::GnssModel::Protocol::kTsip : Sim::GnssModel::Protocol::kNmea, talker);
  if (!gnss.open(argv[1])) {
    std::fprintf(stderr, "gnss_sim: %s\n", gnss.lastError().c_str());
    return 1;
  }
  gnss.start(static_cast<unsigned>(period));
  std::printf("ready %s\n", gnss.slaveName().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "fix") {
      double lat = 0, lon = 0, alt = 0;
      if (words >> lat >> lon >> alt) {
        gnss.setFix(lat, lon, alt);
        std::printf("ok\n");
      } else {
        std::printf("err fix <lat> <lon> <alt>\n");
      }
    } else if (command == "nofix") {
      gnss.setNoFix();
      std::printf("ok\n");
    } else if (command == "pps") {
      std::string state;
      words >> state;
      if (state == "good" || state == "bad") {
        gnss.setPpsGood(state == "good");
        std::printf("ok\n");
      } else {
        std::printf("err pps good|bad\n");
      }
    } else if (command == "received") {
      std::string hex;
      char piece[4];
      for (std::uint8_t b : gnss.received()) {
        std::snprintf(piece, sizeof piece, "%02x", b);
        hex += piece;
      }
      std::printf("ok %s\n", hex.c_str());
    } else if (command == "quit") {
      std::printf("ok\n");
      break;
    } else if (!command.empty()) {
      std::printf("err unknown command %s\n", command.c_str());
    }
    std::fflush(stdout);
  }
  gnss.stop();
  return 0;
}
