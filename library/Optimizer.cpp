#include "Optimizer.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace tarnex {

namespace {

const OpCode& number(long k) {
  static const std::array<OpCode, 4> numbers{OP_N(0), OP_N(1), OP_N(2), OP_N(3)};
  return numbers[static_cast<std::size_t>(k)];
}

// One record of a rewrite's replacement: its opcode, and the window record whose range and stack
// it takes.
struct NewRecord {
  const OpCode* op;
  std::uint8_t source;
};

// A match at a position: how many records the window holds and what replaces them.
struct Rewrite {
  std::uint8_t consumed = 0;
  std::uint8_t count = 0;
  bool fromTable = false;
  std::array<NewRecord, 5> records{};

  void add(const OpCode& op, std::size_t source) {
    records[count++] = NewRecord{&op, static_cast<std::uint8_t>(source)};
  }
};

// The up to `longestRulePattern` records from the current position on.
struct Window {
  std::array<const OpCodePos*, longestRulePattern> at{};
  std::size_t size = 0;

  OpCodeTag tag(std::size_t i) const { return at[i]->opcode.tag(); }
  bool is(std::size_t i, OpCodeTag wanted) const { return i < size && tag(i) == wanted; }
  bool isNumber(std::size_t i, long k) const { return is(i, OpCodeTag::OP_N) && at[i]->opcode.number() == k; }
  bool isPush(std::size_t i) const { return i < size && isPushOpCode(at[i]->opcode); }
};

// The table rules by the tag of their first opcode, each list in table order.
const std::array<std::vector<std::uint8_t>, opCodeVariantCount>& rulesByFirstTag() {
  static const auto index = [] {
    std::array<std::vector<std::uint8_t>, opCodeVariantCount> built;
    const std::vector<OptimizerRule>& rules = optimizerRules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
      built[rules[i].pattern.front().tagIndex()].push_back(static_cast<std::uint8_t>(i));
    }
    return built;
  }();
  return index;
}

bool matchesTable(const Window& window, Rewrite& out) {
  const std::vector<OptimizerRule>& rules = optimizerRules();
  for (std::uint8_t ruleIndex : rulesByFirstTag()[window.at[0]->opcode.tagIndex()]) {
    const OptimizerRule& rule = rules[ruleIndex];
    std::size_t length = rule.pattern.size();
    if (length > window.size) continue;
    bool equal = true;
    for (std::size_t i = 0; i < length && equal; ++i) equal = eqOpCode(rule.pattern[i], window.at[i]->opcode);
    if (!equal) continue;
    out.consumed = static_cast<std::uint8_t>(length);
    out.fromTable = true;
    // Each new record stands where the window began, but the last of two or more stands for the
    // window's last record.
    for (std::size_t i = 0; i < rule.replacement.size(); ++i) {
      bool last = rule.replacement.size() >= 2 && i + 1 == rule.replacement.size();
      out.add(rule.replacement[i], last ? length - 1 : 0);
    }
    return true;
  }
  return false;
}

// The coded rules, in order. They differ in their first opcode or the one after it, so at most one
// matches.
bool matchesCoded(const Window& w, Rewrite& out) {
  using T = OpCodeTag;
  auto take = [&](std::size_t consumed) {
    out.consumed = static_cast<std::uint8_t>(consumed);
    return true;
  };
  if (w.is(0, T::OP_CHECKMULTISIG) && w.is(1, T::OP_VERIFY)) {
    out.add(OP_CHECKMULTISIGVERIFY, 0);
    return take(2);
  }
  if (w.is(0, T::OP_NOT) && w.is(1, T::OP_IF)) {
    out.add(OP_NOTIF, 0);
    return take(2);
  }
  if (w.isNumber(0, 1) && w.is(1, T::OP_VERIFY)) return take(2);
  if (w.isPush(0) && w.is(1, T::OP_DROP)) return take(2);
  if (w.isPush(0) && w.isPush(1) && w.is(2, T::OP_2DROP)) return take(3);
  if (w.size >= 6) {
    bool sixNips = true;
    for (std::size_t i = 0; i < 6 && sixNips; ++i) sixNips = w.is(i, T::OP_NIP);
    if (sixNips) {
      out.add(OP_TOALTSTACK, 0);
      for (int i = 0; i < 3; ++i) out.add(OP_2DROP, 0);
      out.add(OP_FROMALTSTACK, 5);
      return take(6);
    }
  }
  if (w.is(0, T::OP_FROMALTSTACK) && w.is(1, T::OP_NIP) && w.is(2, T::OP_NIP)) {
    out.add(OP_2DROP, 0);
    out.add(OP_FROMALTSTACK, 2);
    return take(3);
  }
  if (w.is(0, T::OP_N) && w.is(1, T::OP_PICK) && w.is(2, T::OP_N) && w.is(3, T::OP_PICK) &&
      w.at[2]->opcode.number() == w.at[0]->opcode.number() + 1) {
    // The two outer records stay as they are; the second number push becomes a copy of the first.
    out.add(w.at[0]->opcode, 0);
    out.add(w.at[3]->opcode, 3);
    out.add(OP_DUP, 0);
    return take(4);
  }
  return false;
}

// The rewrite at the start of `window`, table rules first; false when no rule matches.
bool findRewrite(const Window& window, Rewrite& out) {
  return matchesTable(window, out) || matchesCoded(window, out);
}

// The records that replace the window.
std::vector<OpCodePos> replacementRecords(const Window& window, const Rewrite& rewrite) {
  std::vector<OpCodePos> made;
  made.reserve(rewrite.count);
  for (std::size_t i = 0; i < rewrite.count; ++i) {
    const OpCodePos& source = *window.at[rewrite.records[i].source];
    made.push_back(OpCodePos{*rewrite.records[i].op, source.pos, source.stack});
  }
  return made;
}

// ---- The fast fixed point ----

constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();

struct Node {
  OpCodePos record;
  std::uint32_t prev;
  std::uint32_t next;
  // The pass in which the node must be looked at, because it is new or a rewrite changed one of the
  // records its rules can see; any other value: it matched nothing the last time it was looked at,
  // and what it sees has not changed since.
  std::uint32_t visitPass;
  bool alive;
};

// The records as a linked list, with the lists of the nodes each pass must visit, in list order.
class FixedPoint {
 public:
  explicit FixedPoint(std::vector<OpCodePos> records) {
    nodes_.reserve(records.size() + records.size() / 4);
    for (std::size_t i = 0; i < records.size(); ++i) {
      auto index = static_cast<std::uint32_t>(i);
      nodes_.push_back(Node{std::move(records[i]), i == 0 ? noNode : index - 1,
                            i + 1 == records.size() ? noNode : index + 1, 1, true});
      visits_.push_back(index);
    }
    first_ = records.empty() ? noNode : 0;
  }

  std::vector<OpCodePos> run() {
    for (std::uint32_t pass = 1; runPass(pass); ++pass) {
    }
    std::vector<OpCodePos> out;
    for (std::uint32_t n = first_; n != noNode; n = nodes_[n].next) out.push_back(std::move(nodes_[n].record));
    return out;
  }

 private:
  // One pass over the nodes to visit; true when it rewrote anything.
  bool runPass(std::uint32_t pass) {
    std::vector<std::uint32_t> visits = std::move(visits_);
    visits_.clear();
    std::size_t cursor = 0;
    // The next node of this pass's list that is still there and not yet looked at.
    auto nextListed = [&]() -> std::uint32_t {
      while (cursor < visits.size()) {
        std::uint32_t n = visits[cursor++];
        if (nodes_[n].alive && nodes_[n].visitPass == pass) return n;
      }
      return noNode;
    };
    bool rewrote = false;
    std::uint32_t at = nextListed();
    while (at != noNode) {
      Window window = windowAt(at);
      Rewrite rewrite;
      if (!findRewrite(window, rewrite)) {
        nodes_[at].visitPass = 0;
        std::uint32_t following = nodes_[at].next;
        at = following != noNode && nodes_[following].visitPass == pass ? following : nextListed();
        continue;
      }
      rewrote = true;
      markBefore(at, pass + 1);
      std::uint32_t resume = replace(at, window, rewrite, pass);
      if (resume == noNode) break;
      // A table rewrite that leaves fewer than two records ends the pass without a look at them.
      if (rewrite.fromTable && nodes_[resume].next == noNode) {
        mark(resume, pass + 1);
        break;
      }
      at = nodes_[resume].visitPass == pass ? resume : nextListed();
    }
    return rewrote;
  }

  Window windowAt(std::uint32_t at) const {
    Window window;
    for (std::uint32_t n = at; n != noNode && window.size < longestRulePattern; n = nodes_[n].next) {
      window.at[window.size++] = &nodes_[n].record;
    }
    return window;
  }

  void mark(std::uint32_t n, std::uint32_t pass) {
    if (nodes_[n].visitPass == pass) return;
    nodes_[n].visitPass = pass;
    visits_.push_back(n);
  }

  // Marks the records whose rules can see the record at `at` for the pass `pass`, in list order.
  void markBefore(std::uint32_t at, std::uint32_t pass) {
    std::array<std::uint32_t, longestRulePattern - 1> before{};
    std::size_t count = 0;
    for (std::uint32_t n = nodes_[at].prev; n != noNode && count < before.size(); n = nodes_[n].prev) {
      before[count++] = n;
    }
    while (count > 0) mark(before[--count], pass);
  }

  // Replaces the window at `at` by the rewrite's records, to be visited in `pass`; gives the node
  // where the pass goes on (the first new one, or the one after the window), or none at the end.
  std::uint32_t replace(std::uint32_t at, const Window& window, const Rewrite& rewrite, std::uint32_t pass) {
    std::vector<OpCodePos> made = replacementRecords(window, rewrite);
    std::uint32_t before = nodes_[at].prev;
    std::uint32_t after = at;
    for (std::size_t i = 0; i < rewrite.consumed; ++i) {
      nodes_[after].alive = false;
      after = nodes_[after].next;
    }
    std::uint32_t last = before;
    for (OpCodePos& record : made) {
      auto index = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(Node{std::move(record), last, noNode, pass, true});
      link(last, index);
      last = index;
    }
    link(last, after);
    if (after != noNode) nodes_[after].prev = last;
    return made.empty() ? after : (before == noNode ? first_ : nodes_[before].next);
  }

  void link(std::uint32_t from, std::uint32_t to) {
    if (from == noNode) {
      first_ = to;
    } else {
      nodes_[from].next = to;
    }
  }

  std::vector<Node> nodes_;
  std::vector<std::uint32_t> visits_;
  std::uint32_t first_ = noNode;
};

}  // namespace

const std::vector<OptimizerRule>& optimizerRules() {
  // `OP_N` 0, `OP_EQUAL`, `OP_NOT` is not rewritten to `OP_0NOTEQUAL`: `OP_EQUAL` compares bytes and
  // `OP_0NOTEQUAL` reads a number, so the rewrite would call 00 or 80 equal to the empty string
  // and fail the script on any operand that is no valid number, such as a hash.
  static const std::vector<OptimizerRule> rules{
      {{OP_CHECKSIG, OP_VERIFY}, {OP_CHECKSIGVERIFY}},
      {{OP_EQUAL, OP_VERIFY}, {OP_EQUALVERIFY}},
      {{OP_NUMEQUAL, OP_VERIFY}, {OP_NUMEQUALVERIFY}},
      {{number(0), OP_PICK}, {OP_DUP}},
      {{OP_DUP, OP_SWAP}, {OP_DUP}},
      {{number(1), OP_PICK}, {OP_OVER}},
      {{OP_OVER, OP_OVER}, {OP_2DUP}},
      {{number(1), OP_ADD}, {OP_1ADD}},
      {{number(1), OP_SUB}, {OP_1SUB}},
      {{OP_DROP, OP_DROP}, {OP_2DROP}},
      {{number(3), OP_PICK, number(3), OP_PICK}, {OP_2OVER}},
      {{number(2), OP_PICK, number(2), OP_PICK, number(2), OP_PICK}, {OP_3DUP}},
      {{number(2), OP_PICK, number(2), OP_PICK}, {OP_3DUP, OP_DROP}},
      {{number(0), OP_ROLL}, {}},
      {{number(1), OP_ROLL}, {OP_SWAP}},
      {{number(2), OP_ROLL}, {OP_ROT}},
      {{OP_NOP}, {}},
      {{OP_FROMALTSTACK, OP_TOALTSTACK}, {}},
      {{OP_TOALTSTACK, OP_FROMALTSTACK}, {}},
      {{OP_DUP, OP_NIP}, {}},
      {{OP_DUP, OP_DROP}, {}},
      {{number(0), OP_SPLIT, OP_NIP}, {}},
  };
  return rules;
}

std::vector<OpCodePos> optimizePass(const std::vector<OpCodePos>& records) {
  std::vector<OpCodePos> out;
  out.reserve(records.size());
  // The rest of the list: `pending` (new records, the first at the back), then `records` from `next`.
  std::vector<OpCodePos> pending;
  std::size_t next = 0;
  auto restSize = [&] { return pending.size() + (records.size() - next); };
  auto front = [&](std::size_t i) -> const OpCodePos& {
    return i < pending.size() ? pending[pending.size() - 1 - i] : records[next + i - pending.size()];
  };
  auto dropFront = [&] {
    if (!pending.empty()) {
      pending.pop_back();
    } else {
      ++next;
    }
  };
  while (restSize() > 0) {
    Window window;
    while (window.size < longestRulePattern && window.size < restSize()) {
      window.at[window.size] = &front(window.size);
      ++window.size;
    }
    Rewrite rewrite;
    if (!findRewrite(window, rewrite)) {
      out.push_back(front(0));
      dropFront();
      continue;
    }
    std::vector<OpCodePos> made = replacementRecords(window, rewrite);
    for (std::size_t i = 0; i < rewrite.consumed; ++i) dropFront();
    for (auto it = made.rbegin(); it != made.rend(); ++it) pending.push_back(std::move(*it));
    // A table rewrite that leaves fewer than two records ends the pass with them as they are.
    if (rewrite.fromTable && restSize() < 2) {
      while (restSize() > 0) {
        out.push_back(front(0));
        dropFront();
      }
      break;
    }
  }
  return out;
}

std::vector<OpCodePos> optimize(std::vector<OpCodePos> records) {
  return FixedPoint(std::move(records)).run();
}

}  // namespace tarnex
