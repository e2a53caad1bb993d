#pragma once
// Per-type plans of the PER engine (engine use): what the descriptor rows of a type say,
// worked out once per module so that the common values are read and written without
// walking the rows again for every value.
//
// A plan covers the shapes most values of the RRC messages have:
//  - a leaf: a constrained INTEGER, an ENUMERATED, a BOOLEAN or a NULL. Its extension bit
//    (when the type has one) and its constrained whole number are one field of `bits` bits:
//    a value v read from it is in the root exactly when v < range, and then is lb + v (the
//    extension bit, when set, makes v >= range). Written the same way: off = x - lb, in the
//    root when off < range.
//  - a SEQUENCE with at most 55 optional root components: the extension bit and the presence
//    bits are one field; the components are listed with their optional-bit index.
//  - a CHOICE: the extension bit and the index of a root alternative are one field.
//  - a SEQUENCE OF with a length bounded below 64K: the extension bit and the length are one
//    field (the items are not aligned in either variant).
// Everything else (and anything a plan's field says is out of the root) goes through the
// generic walk of the rows, which also writes every error text: the plans only take the
// paths where nothing can go wrong.

#include <cstdint>
#include <vector>

#include "platform/asn1/Descriptors.h"

namespace asn1 {

enum class PlanOp : std::uint8_t {
  Generic,   // no plan: the generic walk
  Leaf,      // INTEGER (constrained), ENUMERATED, BOOLEAN, NULL
  Sequence,  // SEQUENCE with at most 55 optional root components
  Choice,    // CHOICE
  List,      // SEQUENCE OF with a length bounded below 64K
  Open,      // open type (decoded with its parent's key)
};

struct Plan {
  PlanOp op = PlanOp::Generic;
  std::uint8_t bits = 0;          // width of the one field (extension bit included)
  bool aligned = false;           // the field is the same in the aligned variant (range <= 255)
  std::uint8_t optional = 0;      // Sequence: optional root components
  bool flat = false;              // Sequence: every root component is a Leaf (read without a call)
  std::uint16_t root = 0;         // Sequence, Choice: root components / alternatives
  std::uint16_t mandatory = 0;    // Sequence: mandatory root components
  std::uint32_t fields = 0;       // Sequence, Choice: first PlanField of the type
  std::uint32_t inner = kNoType;  // List: item type
  std::int64_t lb = 0;            // Leaf: lower bound; List: lower size bound
  std::uint64_t range = 0;        // Leaf, Choice, List: values of the field that are in the root
};

// A root component of a Sequence plan or a root alternative of a Choice plan.
struct PlanField {
  std::uint32_t type;
  std::uint16_t optBit;  // Sequence: index among the optional components, kMandatory when none
  PlanOp op;             // the plan of `type`, kept here so a loop reads one row per component
  const char* name;      // for the error path
};
inline constexpr std::uint16_t kMandatory = 0xFFFF;

struct Plans {
  const Module* module = nullptr;
  std::vector<Plan> types;        // one per type of the module
  std::vector<PlanField> fields;  // the components of the Sequence and Choice plans
};

// The plans of `module`, made on first use (thread-safe) and kept for the process.
const Plans& plansOf(const Module& module);

}  // namespace asn1
