#pragma once
// TDD switching events: three events of the baseband's SPI event engine, each five 32-bit
// words in physical memory (execution time, two register words, value word, mode word),
// written one word per run of the memory-write tool. Starting writes the mode word last,
// stopping writes it first, so the engine never runs a half-written event.

#include <cstdint>

namespace radio {

void invoke_tx_rx_spi_event(int bandwidth, int syncSource, int txOffsetShift, int rxOffsetShift, int tddFlag);
void invoke_rx_tx_spi_event(int bandwidth);
void stop_tx_rx_spi_event();
void stop_rx_tx_spi_event();
// DwPTS length (Ts) of the special subframe configured in "/etc/startup.cfg".
int Get_ssf_len();
int Get_tx_rx_spi_config_time_of_exec(int bandwidth, int event, int syncSource, int txOffsetShift, int rxOffsetShift,
                                      int tddFlag);
int Get_rx_tx_spi_config_time_of_exec(int bandwidth, int event);

}  // namespace radio
