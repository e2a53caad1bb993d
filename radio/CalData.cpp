/*
 * Keeps the process-wide CalSet behind a mutex and supplies helpers that key and size calibration
 * records. Copying a CalSet copies shared pointers, so all holders of one set see the same
 * records.
 */
#include "radio/CalData.h"

#include <mutex>

namespace radio {
namespace {
std::mutex gRootsMutex;
CalSet gRoots;
}  // namespace

int bandKey(const cal_header& header, int entry) {
  if (entry < 0 || entry >= kMaxBandEntries) return -1;
  // In the older layout a max_power of 4300 gives band key 43.
  return header.cal_version >= 2 ? header.max_band[entry] : header.max_power[entry] / 100;
}

CalSet calRoots() {
  std::lock_guard<std::mutex> lock(gRootsMutex);
  return gRoots;
}

void publishCalRoots(const CalSet& roots) {
  std::lock_guard<std::mutex> lock(gRootsMutex);
  gRoots = roots;
}

// The lock covers the lookup only. The pointer does not own the record, so it stays valid only
// while some CalSet still holds that chips vector.
chip_gain_table* chipRecord(int chip) {
  std::lock_guard<std::mutex> lock(gRootsMutex);
  if (!gRoots.chips || chip < 0 || chip >= static_cast<int>(gRoots.chips->size())) return nullptr;
  return &(*gRoots.chips)[static_cast<std::size_t>(chip)];
}

void resetCalRoots() { publishCalRoots(CalSet{}); }

int max_element_num(const int* values, int n) {
  // Starting at 0 makes n = 0 return 0 without reading values.
  int best = 0;
  for (int i = 0; i < n; ++i) best = values[i] > best ? values[i] : best;
  return best;
}

std::vector<std::vector<tx_cal_point>> allocte_2D_Tx_Caldata(int rows, int cols) {
  // Negative sizes become 0 first, because converting them to size_t would ask for a huge array.
  return std::vector<std::vector<tx_cal_point>>(static_cast<std::size_t>(rows > 0 ? rows : 0),
                                                std::vector<tx_cal_point>(static_cast<std::size_t>(cols > 0 ? cols : 0)));
}

std::vector<std::vector<rx_cal_point>> allocte_2D_Rx_Caldata(int rows, int cols) {
  return std::vector<std::vector<rx_cal_point>>(static_cast<std::size_t>(rows > 0 ? rows : 0),
                                                std::vector<rx_cal_point>(static_cast<std::size_t>(cols > 0 ? cols : 0)));
}

std::vector<std::vector<int>> allocte_2D_int_array(int rows, int cols, int fill) {
  return std::vector<std::vector<int>>(static_cast<std::size_t>(rows > 0 ? rows : 0),
                                       std::vector<int>(static_cast<std::size_t>(cols > 0 ? cols : 0), fill));
}

}  // namespace radio
