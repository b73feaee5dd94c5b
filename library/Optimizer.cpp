#include "Optimizer.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

#include "support/Fatal.hpp"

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

// The records from the current position on, up to `longestRulePattern` of them, fetched only as
// far as a rule looks: most records start no rule, and a look at one more record is a step along a
// list that may miss the cache.
class Window {
 public:
  // Gives the record after the last one fetched, or null at the end of the list.
  using Fetch = const OpCodePos* (*)(void* context);

  Window(const OpCodePos& first, Fetch fetch, void* context) : fetch_(fetch), context_(context) {
    at_[0] = &first;
  }

  // The record `i` places on, or null when the list ends before it.
  const OpCodePos* get(std::size_t i) {
    while (fetched_ <= i && !ended_) {
      const OpCodePos* next = fetch_(context_);
      if (next == nullptr) {
        ended_ = true;
      } else {
        at_[fetched_++] = next;
      }
    }
    return i < fetched_ ? at_[i] : nullptr;
  }

  bool is(std::size_t i, OpCodeTag wanted) {
    const OpCodePos* record = get(i);
    return record && record->opcode.tag() == wanted;
  }
  bool isNumber(std::size_t i, long k) { return is(i, OpCodeTag::OP_N) && at_[i]->opcode.number() == k; }
  bool isPush(std::size_t i) {
    const OpCodePos* record = get(i);
    return record && isPushOpCode(record->opcode);
  }

 private:
  std::array<const OpCodePos*, longestRulePattern> at_{};
  std::size_t fetched_ = 1;
  bool ended_ = false;
  Fetch fetch_;
  void* context_;
};

// The table rules that can match a record, in table order: by the tag of the pattern's first
// opcode, and for `OP_N` by its number as well (the table's numbers are 0 to 3).
class RuleIndex {
 public:
  RuleIndex() {
    const std::vector<OptimizerRule>& rules = optimizerRules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
      const OpCode& first = rules[i].pattern.front();
      if (first.tag() == OpCodeTag::OP_N) {
        byNumber_[first.number().get_ui()].push_back(&rules[i]);
      } else {
        byTag_[first.tagIndex()].push_back(&rules[i]);
      }
    }
  }

  const std::vector<const OptimizerRule*>& candidates(const OpCode& op) const {
    if (op.tag() != OpCodeTag::OP_N) return byTag_[op.tagIndex()];
    const mpz_class& n = op.number();
    return sgn(n) >= 0 && n < static_cast<long>(byNumber_.size()) ? byNumber_[n.get_ui()] : none_;
  }

 private:
  std::array<std::vector<const OptimizerRule*>, opCodeVariantCount> byTag_;
  std::array<std::vector<const OptimizerRule*>, 4> byNumber_;
  std::vector<const OptimizerRule*> none_;
};

const RuleIndex& ruleIndex() {
  static const RuleIndex index;
  return index;
}

bool matchesTable(Window& window, Rewrite& out) {
  for (const OptimizerRule* candidate : ruleIndex().candidates(window.get(0)->opcode)) {
    const OptimizerRule& rule = *candidate;
    std::size_t length = rule.pattern.size();
    bool equal = true;
    for (std::size_t i = 1; i < length && equal; ++i) {
      const OpCodePos* record = window.get(i);
      equal = record && eqOpCode(rule.pattern[i], record->opcode);
    }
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
bool matchesCoded(Window& w, Rewrite& out) {
  using T = OpCodeTag;
  T first = w.get(0)->opcode.tag();
  if (!isPushOpCode(w.get(0)->opcode) && first != T::OP_CHECKMULTISIG && first != T::OP_NOT &&
      first != T::OP_NIP && first != T::OP_FROMALTSTACK) {
    return false;
  }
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
  bool sixNips = true;
  for (std::size_t i = 0; i < 6 && sixNips; ++i) sixNips = w.is(i, T::OP_NIP);
  if (sixNips) {
    out.add(OP_TOALTSTACK, 0);
    for (int i = 0; i < 3; ++i) out.add(OP_2DROP, 0);
    out.add(OP_FROMALTSTACK, 5);
    return take(6);
  }
  if (w.is(0, T::OP_FROMALTSTACK) && w.is(1, T::OP_NIP) && w.is(2, T::OP_NIP)) {
    out.add(OP_2DROP, 0);
    out.add(OP_FROMALTSTACK, 2);
    return take(3);
  }
  if (w.is(0, T::OP_N) && w.is(1, T::OP_PICK) && w.is(2, T::OP_N) && w.is(3, T::OP_PICK) &&
      w.get(2)->opcode.number() == w.get(0)->opcode.number() + 1) {
    // The two outer records stay as they are; the second number push becomes a copy of the first.
    out.add(w.get(0)->opcode, 0);
    out.add(w.get(3)->opcode, 3);
    out.add(OP_DUP, 0);
    return take(4);
  }
  return false;
}

// The rewrite at the start of `window`, table rules first; false when no rule matches.
bool findRewrite(Window& window, Rewrite& out) {
  return matchesTable(window, out) || matchesCoded(window, out);
}

// The `i`-th record that replaces the window.
OpCodePos newRecord(Window& window, const Rewrite& rewrite, std::size_t i) {
  const OpCodePos& source = *window.get(rewrite.records[i].source);
  return OpCodePos{*rewrite.records[i].op, source.pos, source.stack};
}

// The records that replace the window.
std::vector<OpCodePos> replacementRecords(Window& window, const Rewrite& rewrite) {
  std::vector<OpCodePos> made;
  made.reserve(rewrite.count);
  for (std::size_t i = 0; i < rewrite.count; ++i) made.push_back(newRecord(window, rewrite, i));
  return made;
}

// ---- The fast fixed point ----

constexpr std::uint32_t noNode = std::numeric_limits<std::uint32_t>::max();
// The visit mark of a node that a rewrite removed.
constexpr std::uint32_t removed = std::numeric_limits<std::uint32_t>::max();

// The records as a linked list over the input records (nodes below the input's size) and the
// records that rewrites make (the nodes above), with the list of the nodes each pass must visit,
// in list order.
class FixedPoint {
 public:
  explicit FixedPoint(std::vector<OpCodePos> records) : records_(std::move(records)) {
    // Every rewrite removes at least one node and adds at most five, so six nodes per record are
    // the most a run can number.
    if (records_.size() > (noNode - 1) / 6) fatal("script too long to optimise");
    auto count = static_cast<std::uint32_t>(records_.size());
    links_.resize(count);
    visitPass_.assign(count, 1);
    visits_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      links_[i] = Links{i == 0 ? noNode : i - 1, i + 1 == count ? noNode : i + 1};
      visits_[i] = i;
    }
    first_ = count == 0 ? noNode : 0;
    keepRoomForARewrite();
  }

  // Runs the passes, then gathers the list in place: a node never stands later in the list than
  // its input record stood, so each record moves only forward into a slot already given up.
  std::vector<OpCodePos> run() && {
    for (std::uint32_t pass = 1; runPass(pass); ++pass) {
    }
    std::size_t written = 0;
    for (std::uint32_t n = first_; n != noNode; n = links_[n].next) {
      if (n != written) records_[written] = std::move(record(n));
      ++written;
    }
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(written), records_.end());
    return std::move(records_);
  }

 private:
  struct Links {
    std::uint32_t prev;
    std::uint32_t next;
  };

  OpCodePos& record(std::uint32_t n) { return n < records_.size() ? records_[n] : made_[n - records_.size()]; }

  // One pass over the nodes to visit; true when it rewrote anything. A node whose mark is `pass`
  // must be looked at: it is new, or a rewrite changed a record that its rules can see. Any other
  // node matched nothing when it was last looked at and would match nothing now.
  bool runPass(std::uint32_t pass) {
    std::swap(visits_, visiting_);
    visits_.clear();
    const std::vector<std::uint32_t>& visits = visiting_;
    std::size_t cursor = 0;
    auto nextListed = [&]() -> std::uint32_t {
      while (cursor < visits.size()) {
        std::uint32_t n = visits[cursor++];
        if (visitPass_[n] == pass) return n;
      }
      return noNode;
    };
    bool rewrote = false;
    std::uint32_t at = nextListed();
    while (at != noNode) {
      Cursor cursor{this, at};
      Window window(record(at), &Cursor::fetch, &cursor);
      Rewrite rewrite;
      if (!findRewrite(window, rewrite)) {
        visitPass_[at] = 0;
        std::uint32_t following = links_[at].next;
        at = following != noNode && visitPass_[following] == pass ? following : nextListed();
        continue;
      }
      rewrote = true;
      markBefore(at, pass + 1);
      std::uint32_t resume = replace(at, window, rewrite, pass);
      if (resume == noNode) break;
      // A table rewrite that leaves fewer than two records ends the pass without a look at them.
      if (rewrite.fromTable && links_[resume].next == noNode) {
        mark(resume, pass + 1);
        break;
      }
      at = visitPass_[resume] == pass ? resume : nextListed();
    }
    return rewrote;
  }

  // Walks the list for a window.
  struct Cursor {
    FixedPoint* list;
    std::uint32_t at;

    static const OpCodePos* fetch(void* context) {
      auto* cursor = static_cast<Cursor*>(context);
      cursor->at = cursor->list->links_[cursor->at].next;
      return cursor->at == noNode ? nullptr : &cursor->list->record(cursor->at);
    }
  };

  void mark(std::uint32_t n, std::uint32_t pass) {
    if (visitPass_[n] == pass) return;
    visitPass_[n] = pass;
    visits_.push_back(n);
  }

  // Marks the records whose rules can see the record at `at` for the pass `pass`, in list order.
  void markBefore(std::uint32_t at, std::uint32_t pass) {
    std::array<std::uint32_t, longestRulePattern - 1> before{};
    std::size_t count = 0;
    for (std::uint32_t n = links_[at].prev; n != noNode && count < before.size(); n = links_[n].prev) {
      before[count++] = n;
    }
    while (count > 0) mark(before[--count], pass);
  }

  // Replaces the window at `at` by the rewrite's records, to be visited in `pass`; gives the node
  // where the pass goes on (the first new one, or the one after the window), or none at the end.
  std::uint32_t replace(std::uint32_t at, Window& window, const Rewrite& rewrite, std::uint32_t pass) {
    std::uint32_t before = links_[at].prev;
    std::uint32_t after = at;
    for (std::size_t i = 0; i < rewrite.consumed; ++i) {
      visitPass_[after] = removed;
      after = links_[after].next;
    }
    std::uint32_t last = before;
    for (std::size_t i = 0; i < rewrite.count; ++i) {
      auto n = static_cast<std::uint32_t>(records_.size() + made_.size());
      made_.push_back(newRecord(window, rewrite, i));
      links_.push_back(Links{last, noNode});
      visitPass_.push_back(pass);
      link(last, n);
      last = n;
    }
    link(last, after);
    if (after != noNode) links_[after].prev = last;
    keepRoomForARewrite();
    return rewrite.count == 0 ? after : (before == noNode ? first_ : links_[before].next);
  }

  // Grows the store of new records while no window points into it, so that the records a rewrite
  // adds never move those its window points at.
  void keepRoomForARewrite() {
    constexpr std::size_t room = std::tuple_size_v<decltype(Rewrite::records)>;
    if (made_.capacity() - made_.size() < room) made_.reserve(2 * made_.capacity() + room);
  }

  void link(std::uint32_t from, std::uint32_t to) {
    if (from == noNode) {
      first_ = to;
    } else {
      links_[from].next = to;
    }
  }

  std::vector<OpCodePos> records_;
  std::vector<OpCodePos> made_;
  std::vector<Links> links_;
  std::vector<std::uint32_t> visitPass_;
  // The nodes to visit in the next pass and in this one.
  std::vector<std::uint32_t> visits_;
  std::vector<std::uint32_t> visiting_;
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
  struct Cursor {
    decltype(front)* at;
    std::size_t index;
    std::size_t size;

    static const OpCodePos* fetch(void* context) {
      auto* cursor = static_cast<Cursor*>(context);
      return ++cursor->index < cursor->size ? &(*cursor->at)(cursor->index) : nullptr;
    }
  };
  while (restSize() > 0) {
    Cursor cursor{&front, 0, restSize()};
    Window window(front(0), &Cursor::fetch, &cursor);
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
