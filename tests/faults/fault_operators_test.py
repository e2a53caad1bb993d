"""The planter's operators on lines of their own: each case a line, faults it must propose (with
their operator) and faults it must not. Usage: fault_operators_test.py <source tree>"""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(sys.argv.pop(1) if len(sys.argv) > 1 else ".") / "scripts"))
import fault_operators  # noqa: E402

# (line, [(operator, proposed line)], [line never proposed])
CASES = [
    # One operand of an && / || chain dropped: a flag, one field of an equality, one bound.
    ("  if (used && a.ue == b.ue && a.rb == b.rb) return;",
     [("operand", "  if (a.ue == b.ue && a.rb == b.rb) return;"),
      ("operand", "  if (used && a.rb == b.rb) return;"),
      ("operand", "  if (used && a.ue == b.ue) return;")],
     ["  if (used && a.ue == b.ue && a.rb) return;"]),
    ("  return lo <= sn && sn < hi;",
     [("operand", "  return sn < hi;"), ("operand", "  return lo <= sn;")], []),
    ("  ok = ok && check(x, y);",
     [("operand", "  ok = check(x, y);"), ("operand", "  ok = ok;")], []),
    # Inside parentheses the chain is the group's: the group's other operators stay.
    ("  while (i < n || (done && !stop)) {",
     [("operand", "  while (i < n) {"), ("operand", "  while (i < n || (done)) {"),
      ("operand", "  while (i < n || (!stop)) {")], []),
    ("  if (Foo::ready(a) || c) {",
     [("operand", "  if (c) {"), ("operand", "  if (Foo::ready(a)) {")], []),
    ("  const bool x = a ? b && c : d;",
     [("operand", "  const bool x = a ? c : d;"), ("operand", "  const bool x = a ? b : d;")], []),
    # One flag of a mask dropped.
    ("  flags |= kDirty | kUsed;",
     [("mask", "  flags |= kUsed;"), ("mask", "  flags |= kDirty;"), ("mask", "  flags = kDirty | kUsed;")], []),
    ("  return (x & ~kFlag) | kOther;",
     [("mask", "  return (x) | kOther;"), ("mask", "  return (x & ~kFlag);")], []),
    ("  word = (high & 0x0f) << 8 | low;",
     [("mask", "  word = (high) << 8 | low;"), ("mask", "  word = (high & 0x0f) << 8;")], []),
    # An address or a reference is no mask; a comparison is no operand of one.
    ("  send(&request, sizeof request);", [], ["  send(request, sizeof request);"]),
    ("  if ((v & kBit) != 0) return;",
     [("mask", "  if ((v) != 0) return;")], ["  if ((v & kBit)) return;"]),
    # A modulo dropped or its divisor moved (a literal divisor is the constant operator's).
    ("  const unsigned next = (head + 1) % size;",
     [("modulo", "  const unsigned next = (head + 1);"),
      ("modulo", "  const unsigned next = (head + 1) % (size + 1);"),
      ("modulo", "  const unsigned next = (head + 1) % (size - 1);")], []),
    ("  slot = sn % 4096 + base;",
     [("modulo", "  slot = sn + base;")], ["  slot = sn % (4096 + 1) + base;"]),
    # A shift turned, dropped or its count moved.
    ("  v = b[0] << 24 | b[1] << shift;",
     [("shift", "  v = b[0] >> 24 | b[1] << shift;"), ("shift", "  v = b[0] | b[1] << shift;"),
      ("shift", "  v = b[0] << 24 | b[1] << (shift + 1);"), ("shift", "  v = b[0] << 24 | b[1] << (shift - 1);"),
      ("shift", "  v = b[0] << 24 | b[1];")], []),
    ("  x >>= bits - 8;",
     [("shift", "  x <<= bits - 8;"), ("shift", "  x >>= ((bits - 8) + 1);")], ["  x;"]),
    # Nothing of a literal or a comment.
    ('  log("a && b | c % d << e");  // x && y', [], ['  log("a && b | c % d << e");  // y']),
]


class Operators(unittest.TestCase):
    def test_each_case(self):
        for line, wanted, unwanted in CASES:
            proposed = {(op, new) for _, new, op in fault_operators.candidates([line], {})}
            news = {new for _, new in proposed}
            with self.subTest(line=line):
                for w in wanted:
                    self.assertIn(w, proposed)
                for u in unwanted:
                    self.assertNotIn(u, news)

    def test_a_line_proposes_no_fault_twice_nor_itself(self):
        for line, _, _ in CASES:
            found = [new for _, new, _ in fault_operators.candidates([line], {})]
            self.assertEqual(len(found), len(set(found)), line)
            self.assertNotIn(line, found)


if __name__ == "__main__":
    unittest.main()
