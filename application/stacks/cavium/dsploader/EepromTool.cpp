// The interactive EEPROM tool: the main menu, the record dialogues and the append.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "application/stacks/cavium/dsploader/DspSeams.h"
#include "application/stacks/cavium/dsploader/EepromCal.h"

using DspLoader::conIn;
using DspLoader::conOut;

namespace {

constexpr int kDialogFailed = -2;
constexpr int kGoOn = -100;  // a main-menu action that keeps the tool running
constexpr const char* kVersion = "0.7.5";

void out(const char* line) { std::fprintf(conOut(), "%s\n", line); }

// Reads one option word; false at the end of input. A word longer than 99 characters is read
// to its end and kept cut, so that it matches no key (its last letters are not a second word).
// The blank after the word stays on input, as the text writer expects.
bool readOption(char (&word)[100]) {
  std::memset(word, 0, sizeof(word));
  if (std::fscanf(conIn(), "%99s", word) != 1) return false;
  int c = 0;
  while ((c = std::fgetc(conIn())) != EOF && std::isspace(c) == 0) {
  }
  if (c != EOF) std::ungetc(c, conIn());
  return true;
}

// A decimal number typed by the operator; 0 when the text is no number (it stays on input).
int readDecimal() {
  int value = 0;
  if (std::fscanf(conIn(), "%d", &value) != 1) return 0;
  return value;
}

const EepromField* fieldByKey(const char* word, bool edit) {
  for (int i = 0; i < kEepromFieldCount; ++i) {
    if (std::strcmp(word, edit ? kEepromFields[i].editKey : kEepromFields[i].readKey) == 0) return &kEepromFields[i];
  }
  return nullptr;
}

void printRecordMenu(const char* title, const char* verb, bool edit) {
  const char* stars = "*****************";
  std::fprintf(conOut(), "\n%s\n%s\n%s\n", stars, title, stars);
  int number = 1;
  for (int i = 0; i < kEepromFieldCount; ++i) {
    const EepromField& f = kEepromFields[i];
    std::fprintf(conOut(), "%d.%s %s[%s]%s", number++, verb, f.label, edit ? f.editKey : f.readKey, f.separator);
  }
  if (!edit) std::fprintf(conOut(), "%d.read full RECORD[rfr]\n", number++);
  std::fprintf(conOut(), edit ? "%d.back to upper level[b]\n" : "%d.back to upper level[b]\t", number++);
  std::fprintf(conOut(), "%d.quit[q]\n", number);
  std::fprintf(conOut(), "select option:");
}

// The chosen record's start address after the count and version lines, with its version
// in `version`; -1 when there is no such record, kDialogFailed when a read fails.
int chooseRecord(eeprom* e, int& version) {
  std::fprintf(conOut(), "select record number: ");
  int n = readDecimal();
  int count = eeprom_record_count(e);
  if (count < 0) return kDialogFailed;
  std::fprintf(conOut(), "\nnum_records = %d(0x%02x)\n", count, static_cast<unsigned>(count));
  if (n > count || n < 1) {
    out("no such record exists\n");
    return -1;
  }
  int addr = get_record_addr(e, &n);
  if (addr < 0) return kDialogFailed;
  version = eeprom_read_byte(e, static_cast<std::uint16_t>(addr));
  if (version < 0) {
    eeprom_fatal("read error", 505);
    return kDialogFailed;
  }
  std::fprintf(conOut(), "rec_version = %d(0x%02x)\n", version, static_cast<unsigned>(version));
  return addr;
}

int quit(eeprom* e) {
  eeprom_close(e);
  return kEepromToolQuit;
}

// The words a record dialogue takes when no field did: "b" leaves it (0), "q" quits the
// tool; any other word is refused and the dialogue goes on (kGoOn).
int leaveOrRefuse(eeprom* e, const char* word) {
  if (std::strcmp(word, "b") == 0) return 0;
  if (std::strcmp(word, "q") == 0) return quit(e);
  out("Select the Valid Option");
  return kGoOn;
}

}  // namespace

void menu_main() {
  static const char* const kEntries[] = {
      "%d.read SERIAL NUMBER[rsn]\t",   "%d.edit SERIAL NUMBER[wsn]\n",      "%d.read BOARD TYPE[rbt]\t\t",
      "%d.edit BOARD TYPE[wbt]\n",      "%d.read RFIC TYPE[rrt]\t\t",        "%d.edit RFIC TYPE[wrt]\n",
      "%d.read NUMBER OF RECORDS[rnr]\t", "%d.edit NUMBER OF RECORDS[wnr]\n", "%d.read RECORD[rrc]\t\t",
      "%d.edit RECORD[wrc]\n",          "%d.append new RECORD[arc]\t",       "%d.read a byte[rab]\n",
      "%d.write a byte[wab]\t\t",       "%d.EEPROM init[eei]\n",             "%d.load data to FLASH[lod]\t",
      "%d.back to upper level[b]\n",    "%d.quit[q]\n"};
  const char* stars = "*******************************";
  std::fprintf(conOut(), "\n%s\nOCT_EEPROM Ver.%s MAIN MENU:\n%s\n", stars, kVersion, stars);
  int number = 1;
  for (const char* entry : kEntries) std::fprintf(conOut(), entry, number++);
  std::fprintf(conOut(), "select option:");
}

void menu_record_edit_ver_one() { printRecordMenu("RECORD EDIT MENU:", "edit", true); }
void menu_record_read_ver_one() { printRecordMenu("RECORD READ MENU:", "read", false); }

int disp_rec_ver_one(eeprom* e, int* recordAddr) {
  for (int i = 1; i < kEepromFieldCount; ++i) {
    eeprom_show_field(e, kEepromFields[i], *recordAddr, nullptr);
    if (eeprom_failed()) return -1;
  }
  return 0;
}

int read_record(eeprom* e) {
  int version = 0;
  int addr = chooseRecord(e, version);
  if (addr < 0) return addr;
  std::fprintf(conOut(), "\n");
  char word[100];
  if (version != 1) {
    menu_record_read_ver_one();
    readOption(word);
    out("error, record version incorrect");
    return 0;
  }
  for (;;) {
    menu_record_read_ver_one();
    if (!readOption(word)) return 0;
    std::fprintf(conOut(), "\n");
    if (const EepromField* field = fieldByKey(word, false)) {
      eeprom_show_field(e, *field, addr, nullptr);
    } else if (std::strcmp(word, "rfr") == 0) {
      disp_rec_ver_one(e, &addr);
    } else if (int left = leaveOrRefuse(e, word); left != kGoOn) {
      return left;
    }
    if (eeprom_failed()) return kDialogFailed;
  }
}

int edit_record(eeprom* e) {
  int version = 0;
  int addr = chooseRecord(e, version);
  if (addr < 0) return addr;
  char word[100];
  menu_record_edit_ver_one();
  bool more = readOption(word);
  if (version != 1) {
    out("error, record version incorrect");
    return 0;
  }
  while (more) {
    if (const EepromField* field = fieldByKey(word, true)) {
      eeprom_edit_field(e, *field, addr);
    } else if (int left = leaveOrRefuse(e, word); left != kGoOn) {
      return left;
    }
    if (eeprom_failed()) return kDialogFailed;
    menu_record_edit_ver_one();
    more = readOption(word);
  }
  return 0;
}

int append_record(eeprom* e) {
  int count = eeprom_record_count(e);
  if (count < 0) return kDialogFailed;
  std::fprintf(conOut(), "\nnum_records = %d(0x%02x)\n", count, static_cast<unsigned>(count));
  if (count >= kEepromMaxRecords) {
    out("EEPROM space is full\n");
    return -1;
  }
  int n = count + 1;
  int addr = get_record_addr(e, &n);
  if (addr < 0) return kDialogFailed;
  std::fprintf(conOut(), "select record version: ");
  int version = readDecimal();
  char word[100];
  for (;;) {
    menu_record_edit_ver_one();
    // The end of input leaves the dialogue as "b" does, committing what was written.
    bool more = readOption(word);
    if (version != 1) {
      out("error, record version incorrect");
      return 0;
    }
    const EepromField* field = more ? fieldByKey(word, true) : nullptr;
    if (field != nullptr && std::strcmp(word, "wrv") != 0) {
      eeprom_edit_field(e, *field, addr);
    } else if (!more || std::strcmp(word, "b") == 0) {
      return eeprom_commit_record(e, addr, count + 1, 992, 998) < 0 ? kDialogFailed : 0;
    } else if (std::strcmp(word, "q") == 0) {
      if (eeprom_commit_record(e, addr, count + 1, 1008, 1014) < 0) return kDialogFailed;
      return quit(e);
    } else {
      out("Select the Valid Option");
    }
    if (eeprom_failed()) return kDialogFailed;
  }
}

namespace {

void editHeaderByte(eeprom* e, int addr) {
  std::fprintf(conOut(), "\n");
  write_eeprom_byte(e, addr);
  std::fprintf(conOut(), "\n\n");
}

unsigned readHexAddress() {
  std::fprintf(conOut(), "target address[hex] = ");
  unsigned addr = 0;
  if (std::fscanf(conIn(), "%x", &addr) != 1) return 0;
  return addr;
}

// After a main-menu action: a dialogue's quit (`dialogue`) or a failed EEPROM access ends the
// tool; otherwise it goes on (kGoOn).
int afterAction(eeprom* e, int dialogue = 0) {
  if (dialogue == kEepromToolQuit) return kEepromToolQuit;
  if (eeprom_failed()) {
    eeprom_close(e);
    return kEepromToolFailed;
  }
  return kGoOn;
}

// The main menu's options, each with its action: kGoOn to keep the tool running, or the
// tool's result to end with.
struct MainOption {
  const char* key;
  int (*run)(eeprom* e);
};
constexpr MainOption kMainOptions[] = {
    {"rsn", [](eeprom* e) { get_serialno(e, 0); return afterAction(e); }},
    {"wsn", [](eeprom* e) { write_eeprom_str(e, 0, 12); return afterAction(e); }},
    {"rbt", [](eeprom* e) { get_board_type(e, 12); return afterAction(e); }},
    {"wbt", [](eeprom* e) { editHeaderByte(e, 12); return afterAction(e); }},
    {"rrt", [](eeprom* e) { get_rfic_type(e, 13); return afterAction(e); }},
    {"wrt", [](eeprom* e) { editHeaderByte(e, 13); return afterAction(e); }},
    {"rnr", [](eeprom* e) { get_num_records(e, kEepromNumRecordsAddr); return afterAction(e); }},
    {"wnr", [](eeprom* e) { editHeaderByte(e, kEepromNumRecordsAddr); return afterAction(e); }},
    {"rrc", [](eeprom* e) { return afterAction(e, read_record(e)); }},
    {"wrc", [](eeprom* e) { return afterAction(e, edit_record(e)); }},
    {"arc", [](eeprom* e) { return afterAction(e, append_record(e)); }},
    {"rab", [](eeprom* e) { get_board_type(e, static_cast<int>(readHexAddress() & 0xFFFF)); return afterAction(e); }},
    {"wab", [](eeprom* e) { write_eeprom_byte(e, static_cast<int>(readHexAddress() & 0xFFFF)); return afterAction(e); }},
    {"eei", [](eeprom* e) { eeprom_init(e); return afterAction(e); }},
    {"lod", [](eeprom* e) { load_eeprom_to_flash(e); return afterAction(e); }},
    {"b", [](eeprom* e) { std::fprintf(conOut(), "\n"); return eeprom_close(e); }},
    {"q", quit},
};

// Carries out the option `word` names; any other word is refused and the tool goes on
// (unless the EEPROM has failed).
int carryOut(eeprom* e, const char* word) {
  for (const MainOption& option : kMainOptions) {
    if (std::strcmp(word, option.key) == 0) return option.run(e);
  }
  out("Select the Valid Option");
  return afterAction(e);
}

}  // namespace

int eeprom_tool_run() {
  eeprom_clear_failure();
  DspLoader::ensureI2cNodes();
  eeprom e{};
  int address = static_cast<int>(std::strtoul(kEepromAddressText, nullptr, 0));
  if (eeprom_open(kEepromDevice, address, 2, &e) < 0) {
    eeprom_fatal("unable to open eeprom device file", 42);
    return kEepromToolFailed;
  }
  std::fprintf(conOut(), "\n");
  char word[100];
  for (;;) {
    menu_main();
    if (!readOption(word)) {  // end of input: back to the caller
      eeprom_close(&e);
      return kEepromToolBack;
    }
    int result = carryOut(&e, word);
    if (result != kGoOn) return result;
  }
}
