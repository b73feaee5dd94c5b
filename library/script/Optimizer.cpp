#include "script/Optimizer.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>

#include "support/Fatal.hpp"

namespace tarnex {

namespace {

const OpCode& number(long k) {
  static const std::array<OpCode, 4> numbers{OP_N(0), OP_N(1), OP_N(2), OP_N(3)};
  return numbers[static_cast<std::size_t>(k)];
}

// ---- Codes ----

// What a pattern compares of an opcode: its tag, except that `OP_N` 0 to 3, the numbers that
// rules name, have codes of their own after the tags; every other `OP_N` has the tag's code.
using Code = std::uint8_t;
constexpr Code firstNumberCode = opCodeVariantCount;
constexpr Code codeCount = firstNumberCode + 4;
// The code of the place after the end of the list, which no pattern holds.
constexpr Code endCode = codeCount;

Code codeOfTag(OpCodeTag tag) { return static_cast<Code>(tag); }

Code codeOf(const OpCode& op) {
  if (op.tag() != OpCodeTag::OP_N) return codeOfTag(op.tag());
  unsigned long k = smallOpNumber(op, 4);
  return k < 4 ? static_cast<Code>(firstNumberCode + k) : codeOfTag(OpCodeTag::OP_N);
}

// A set of codes.
class CodeSet {
 public:
  CodeSet() = default;
  CodeSet(std::initializer_list<Code> codes) {
    for (Code code : codes) add(code);
  }

  bool has(Code code) const { return (bits_[code >> 6] >> (code & 63)) & 1; }
  void add(Code code) { bits_[code >> 6] |= std::uint64_t{1} << (code & 63); }
  CodeSet& operator|=(const CodeSet& other) {
    for (std::size_t i = 0; i < bits_.size(); ++i) bits_[i] |= other.bits_[i];
    return *this;
  }

  // Calls `visit` with each code of the set, in increasing order.
  template <class Visit>
  void forEach(Visit visit) const {
    for (std::size_t word = 0; word < bits_.size(); ++word) {
      for (std::uint64_t bits = bits_[word]; bits != 0; bits &= bits - 1) {
        visit(static_cast<Code>(64 * word + static_cast<std::size_t>(std::countr_zero(bits))));
      }
    }
  }

 private:
  std::array<std::uint64_t, 2> bits_{};
};

// The codes of the pushes (`isPushOpCode`): the tags up to `OP_PUSH` and the numbers with codes of
// their own.
CodeSet pushCodes() {
  CodeSet codes;
  for (Code code = 0; code < codeCount; ++code) {
    if (code <= codeOfTag(OpCodeTag::OP_PUSH) || code >= firstNumberCode) codes.add(code);
  }
  return codes;
}

// ---- Windows and rewrites ----

// The records of a window, from its first.
using WindowRecords = std::array<const OpCodePos*, longestRulePattern>;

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
  std::array<NewRecord, 5> records;  // the first `count` are set

  void add(const OpCode& op, std::size_t source) {
    records[count++] = NewRecord{&op, static_cast<std::uint8_t>(source)};
  }
};

// The records from the current position on, up to `longestRulePattern` of them, fetched only as
// far as a rule looks: most records start no rule, and a look at one more record is a step along a
// list that may miss the cache. A record's place in the list is a number that `Step` and `Resolve`
// know: `Step` moves a place to the next record and sets the code of that record, or gives false
// at the end of the list; `Resolve` gives the record at a place. The codes are what the rules look
// at, so a record is only resolved when a rule that matches takes it.
template <class Step, class Resolve>
class Window {
 public:
  Window(std::uint32_t first, Code firstCode, Step step, Resolve resolve) : step_(step), resolve_(resolve) {
    places_[0] = first;
    codes_[0] = firstCode;
    last_ = first;
  }

  // The record `i` places on, or null when the list ends before it.
  const OpCodePos* get(std::size_t i) { return fetchUpTo(i) ? &resolve_(places_[i]) : nullptr; }

  // The code of the record `i` places on, `endCode` when the list ends before it.
  Code code(std::size_t i) { return fetchUpTo(i) ? codes_[i] : endCode; }

  // The records of the first `count` places, which the list holds.
  WindowRecords records(std::size_t count) {
    WindowRecords at{};
    for (std::size_t i = 0; i < count; ++i) at[i] = get(i);
    return at;
  }

 private:
  bool fetchUpTo(std::size_t i) {
    while (fetched_ <= i && !ended_) {
      if (step_(last_, codes_[fetched_])) {
        places_[fetched_++] = last_;
      } else {
        ended_ = true;
      }
    }
    return i < fetched_;
  }

  std::array<std::uint32_t, longestRulePattern> places_;  // the first `fetched_` are set
  std::uint32_t last_;                                    // the place of the last record fetched
  std::array<Code, longestRulePattern> codes_;
  std::size_t fetched_ = 1;
  bool ended_ = false;
  Step step_;
  Resolve resolve_;
};

// ---- Rules ----

// One rule as the matcher runs it: the codes each place of its window may hold, a test of the
// window's numbers where the codes do not say enough, and its new records.
struct Rule {
  // A new record: the opcode `op`, or the opcode of the window's record `copyOf` when `op` is
  // null, standing for the window's record `source`.
  struct Made {
    const OpCode* op;
    std::uint8_t copyOf;
    std::uint8_t source;
  };

  std::vector<CodeSet> places;
  // Runs once every place matched, so every record it looks at is fetched.
  bool (*test)(const WindowRecords&) = nullptr;
  bool fromTable = false;
  std::vector<Made> made;
};

// Whether the window's third record pushes one more than its first.
bool pushesOneMore(const WindowRecords& w) { return w[2]->opcode.number() == w[0]->opcode.number() + 1; }

// The table rules, then the coded rules (whose patterns test a property of an opcode or a relation
// between two numbers), with the rules that can match at each pair of first two codes as a mask
// in rule order: most records start no rule, and their first two codes show it at once.
class Rules {
 public:
  Rules() {
    for (const OptimizerRule& table : optimizerRules()) {
      Rule rule;
      for (const OpCode& op : table.pattern) rule.places.push_back(CodeSet{codeOf(op)});
      rule.fromTable = true;
      // Each new record stands where the window began, but the last of two or more stands for the
      // window's last record.
      for (std::size_t i = 0; i < table.replacement.size(); ++i) {
        bool last = table.replacement.size() >= 2 && i + 1 == table.replacement.size();
        auto source = static_cast<std::uint8_t>(last ? table.pattern.size() - 1 : 0);
        rule.made.push_back({&table.replacement[i], 0, source});
      }
      rules_.push_back(std::move(rule));
    }
    addCodedRules();
    if (rules_.size() > 32) fatal("too many optimiser rules for a rule mask");
    // The window's fixed room and the gathering of the optimised list rely on these.
    for (const Rule& rule : rules_) {
      if (rule.places.size() > longestRulePattern) fatal("an optimiser rule longer than the window");
      if (rule.made.size() >= rule.places.size()) fatal("an optimiser rule that does not shorten the script");
    }
    // Built from the codes each place holds; a rule shorter than a place stands at every code of it.
    std::array<std::uint32_t, longestRulePattern> shorter{};
    for (std::size_t i = 0; i < rules_.size(); ++i) {
      const Rule& rule = rules_[i];
      const std::uint32_t bit = std::uint32_t{1} << i;
      lengths_[i] = static_cast<std::uint8_t>(rule.places.size());
      rule.places[0].forEach([&](Code first) {
        if (rule.places.size() == 1) {
          for (std::uint32_t& rules : byPair_[first]) rules |= bit;
        } else {
          rule.places[1].forEach([&](Code second) { byPair_[first][second] |= bit; });
        }
      });
      for (std::size_t place = 2; place < longestRulePattern; ++place) {
        if (rule.places.size() <= place) {
          shorter[place] |= bit;
        } else {
          rule.places[place].forEach([&](Code code) { byLaterPlace_[place - 2][code] |= bit; });
        }
      }
    }
    for (std::size_t place = 2; place < longestRulePattern; ++place) {
      for (std::uint32_t& rules : byLaterPlace_[place - 2]) rules |= shorter[place];
    }
  }

  // The rules that may match a window whose first two codes are `first` and `second` (`endCode`
  // when the window holds one record), as a mask in rule order.
  std::uint32_t candidates(Code first, Code second) const { return byPair_[first][second]; }

  // The rewrite at the start of `window`, the first matching rule's; false when no rule matches.
  template <class W>
  bool find(W& window, Rewrite& out) const {
    return find(window, candidates(window.code(0), window.code(1)), out);
  }

  // `find` with the window's candidates known. The candidates whose places all match so far are
  // narrowed one place at a time, as far as the first of them looks; that one, when its test (if
  // any) holds, is the match.
  template <class W>
  bool find(W& window, std::uint32_t candidates, Rewrite& out) const {
    std::size_t place = 2;
    while (candidates != 0) {
      const auto first = static_cast<std::size_t>(std::countr_zero(candidates));
      if (place < lengths_[first]) {
        candidates &= byLaterPlace_[place - 2][window.code(place)];
        ++place;
        continue;
      }
      const Rule& rule = rules_[first];
      if (rule.test && !rule.test(window.records(rule.places.size()))) {
        candidates &= candidates - 1;
        continue;
      }
      out.consumed = static_cast<std::uint8_t>(rule.places.size());
      out.fromTable = rule.fromTable;
      for (const Rule::Made& made : rule.made) out.add(made.op ? *made.op : window.get(made.copyOf)->opcode, made.source);
      return true;
    }
    return false;
  }

 private:
  // The coded rules, in order. They differ in their first opcode or the one after it, so at most
  // one matches.
  void addCodedRules() {
    using T = OpCodeTag;
    auto is = [](T tag) { return CodeSet{codeOfTag(tag)}; };
    const CodeSet push = pushCodes();
    const CodeSet anyNumber{codeOfTag(T::OP_N), firstNumberCode, firstNumberCode + 1, firstNumberCode + 2,
                            firstNumberCode + 3};
    auto add = [this](std::vector<CodeSet> places, std::vector<Rule::Made> made,
                      bool (*test)(const WindowRecords&) = nullptr) {
      rules_.push_back(Rule{std::move(places), test, false, std::move(made)});
    };
    add({is(T::OP_CHECKMULTISIG), is(T::OP_VERIFY)}, {{&OP_CHECKMULTISIGVERIFY, 0, 0}});
    add({is(T::OP_NOT), is(T::OP_IF)}, {{&OP_NOTIF, 0, 0}});
    add({CodeSet{firstNumberCode + 1}, is(T::OP_VERIFY)}, {});
    add({push, is(T::OP_DROP)}, {});
    add({push, push, is(T::OP_2DROP)}, {});
    add(std::vector<CodeSet>(6, is(T::OP_NIP)),
        {{&OP_TOALTSTACK, 0, 0}, {&OP_2DROP, 0, 0}, {&OP_2DROP, 0, 0}, {&OP_2DROP, 0, 0}, {&OP_FROMALTSTACK, 0, 5}});
    add({is(T::OP_FROMALTSTACK), is(T::OP_NIP), is(T::OP_NIP)}, {{&OP_2DROP, 0, 0}, {&OP_FROMALTSTACK, 0, 2}});
    // The two outer records stay as they are; the second number push becomes a copy of the first.
    add({anyNumber, is(T::OP_PICK), anyNumber, is(T::OP_PICK)}, {{nullptr, 0, 0}, {nullptr, 3, 3}, {&OP_DUP, 0, 0}},
        &pushesOneMore);
  }

  std::vector<Rule> rules_;
  // The number of places of each rule, which the narrowing of the candidates reads at each step.
  std::array<std::uint8_t, 32> lengths_{};
  std::array<std::array<std::uint32_t, endCode + 1>, codeCount> byPair_{};
  // For each place after the second, the rules that hold the code at that place or are shorter.
  std::array<std::array<std::uint32_t, endCode + 1>, longestRulePattern - 2> byLaterPlace_{};
};

const Rules& rules() {
  static const Rules all;
  return all;
}

// The `i`-th record that replaces the window.
template <class W>
OpCodePos newRecord(W& window, const Rewrite& rewrite, std::size_t i) {
  const OpCodePos& source = *window.get(rewrite.records[i].source);
  return OpCodePos{*rewrite.records[i].op, source.pos, source.stack};
}

// The records that replace the window.
template <class W>
std::vector<OpCodePos> replacementRecords(W& window, const Rewrite& rewrite) {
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
// records that rewrites make (the nodes above), with the list of the nodes each pass after the
// first must visit, in list order. The first pass visits every node, so it walks the list itself.
class FixedPoint {
 public:
  explicit FixedPoint(std::vector<OpCodePos> records) : records_(std::move(records)) {
    // Every rewrite removes at least one node and adds at most five, so six nodes per record are
    // the most a run can number.
    if (records_.size() > (noNode - 1) / 6) fatal("script too long to optimise");
    auto count = static_cast<std::uint32_t>(records_.size());
    inputCount_ = count;
    // Room for the nodes of a few rewrites per hundred records before the node array moves.
    nodes_.reserve(count + count / 16 + 64);
    for (std::uint32_t i = 0; i < count; ++i) nodes_.push_back(Node{i - 1, i + 1, 1, codeOf(records_[i].opcode)});
    if (count > 0) nodes_.back().next = noNode;  // the first node's `prev` is 0 - 1, `noNode`
    first_ = count == 0 ? noNode : 0;
    keepRoomForARewrite();
  }

  // Runs the passes, then gathers the list in place: a node never stands later in the list than
  // its input record stood, so each record moves only towards the front, into a slot given up.
  std::vector<OpCodePos> run() && {
    if (runPass<true>(1)) {
      for (std::uint32_t pass = 2; runPass<false>(pass); ++pass) {
      }
    }
    std::size_t written = 0;
    std::uint32_t n = first_;
    // The records before the first change stay where they stand. After it, every record stands
    // earlier than before, as every rewrite shortens the list, and the slot it moves to holds a
    // removed record, emptied by `replace`, or one moved on: a record moved from, which owns
    // nothing, so the slot is made anew without being ended first, the cheapest of the ways.
    for (; n == written; n = nodes_[n].next) ++written;
    for (; n != noNode; n = nodes_[n].next) std::construct_at(&records_[written++], std::move(record(n)));
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(written), records_.end());
    return std::move(records_);
  }

 private:
  // A node: its neighbours, its visit mark and its record's code, together, as a pass reads them
  // together.
  struct Node {
    std::uint32_t prev;
    std::uint32_t next;
    std::uint32_t visitPass;
    Code code;
  };

  OpCodePos& record(std::uint32_t n) { return n < inputCount_ ? records_[n] : made_[n - inputCount_]; }

  // One pass over the nodes to visit; true when it rewrote anything. A node whose mark is `pass`
  // must be looked at: it is new, or a rewrite changed a record that its rules can see. Any other
  // node matched nothing when it was last looked at and would match nothing now. The first pass
  // visits every node: it goes from each node to the next, with no list of nodes to visit, and
  // leaves the marks of the nodes it passes as they are (1, below every later pass).
  template <bool first>
  bool runPass(std::uint32_t pass) {
    std::swap(visits_, visiting_);
    visits_.clear();
    const std::vector<std::uint32_t>& visits = visiting_;
    std::size_t cursor = 0;
    auto nextListed = [&]() -> std::uint32_t {
      while (cursor < visits.size()) {
        std::uint32_t n = visits[cursor++];
        if (nodes_[n].visitPass == pass) return n;
      }
      return noNode;
    };
    const Rules& rules = tarnex::rules();
    Node* nodes = nodes_.data();  // moves only in `replace`
    bool rewrote = false;
    // The node the pass goes to after a look at `n` that rewrote nothing.
    auto after = [&](std::uint32_t n, std::uint32_t following) {
      if (first) return following;
      nodes[n].visitPass = 0;
      return following != noNode && nodes[following].visitPass == pass ? following : nextListed();
    };
    std::uint32_t at = first ? first_ : nextListed();
    while (at != noNode) {
      std::uint32_t following = nodes[at].next;
      Code second = following == noNode ? endCode : nodes[following].code;
      std::uint32_t candidates = rules.candidates(nodes[at].code, second);
      // Most records start no rule; their window is never set up.
      if (candidates == 0) {
        at = after(at, following);
        continue;
      }
      auto step = [nodes](std::uint32_t& n, Code& code) {
        n = nodes[n].next;
        if (n == noNode) return false;
        code = nodes[n].code;
        return true;
      };
      auto resolve = [this](std::uint32_t n) -> const OpCodePos& { return record(n); };
      Window window(at, nodes[at].code, step, resolve);
      Rewrite rewrite;
      if (!rules.find(window, candidates, rewrite)) {
        at = after(at, following);
        continue;
      }
      rewrote = true;
      markBefore(at, pass + 1);
      std::uint32_t resume = replace(at, rewrite, pass);
      nodes = nodes_.data();
      if (resume == noNode) break;
      // A table rewrite that leaves fewer than two records ends the pass without a look at them.
      if (rewrite.fromTable && nodes[resume].next == noNode) {
        mark(resume, pass + 1);
        break;
      }
      at = first || nodes[resume].visitPass == pass ? resume : nextListed();
    }
    return rewrote;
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
  // The last new record that stands for a window record takes its stack rather than a copy: a
  // removed record is never read again, and is left empty.
  std::uint32_t replace(std::uint32_t at, const Rewrite& rewrite, std::uint32_t pass) {
    std::uint32_t before = nodes_[at].prev;
    std::uint32_t after = at;
    std::array<std::uint32_t, longestRulePattern> windowNodes;
    for (std::size_t i = 0; i < rewrite.consumed; ++i) {
      windowNodes[i] = after;
      nodes_[after].visitPass = removed;
      after = nodes_[after].next;
    }
    std::uint32_t last = before;
    for (std::size_t i = 0; i < rewrite.count; ++i) {
      const NewRecord& made = rewrite.records[i];
      OpCodePos& source = record(windowNodes[made.source]);
      bool lastUse = true;
      for (std::size_t j = i + 1; j < rewrite.count; ++j) lastUse = lastUse && rewrite.records[j].source != made.source;
      auto n = static_cast<std::uint32_t>(nodes_.size());
      made_.push_back(OpCodePos{*made.op, source.pos, lastUse ? std::move(source.stack) : source.stack});
      nodes_.push_back(Node{last, noNode, pass, codeOf(made_.back().opcode)});
      link(last, n);
      last = n;
    }
    // The removed records are emptied now, so that each slot the gathering fills owns nothing.
    for (std::size_t i = 0; i < rewrite.consumed; ++i) {
      OpCodePos taken = std::move(record(windowNodes[i]));
    }
    link(last, after);
    if (after != noNode) nodes_[after].prev = last;
    keepRoomForARewrite();
    return rewrite.count == 0 ? after : (before == noNode ? first_ : nodes_[before].next);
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
      nodes_[from].next = to;
    }
  }

  std::vector<OpCodePos> records_;
  std::uint32_t inputCount_ = 0;
  std::vector<OpCodePos> made_;
  std::vector<Node> nodes_;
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
  while (restSize() > 0) {
    const std::size_t size = restSize();
    auto step = [&](std::uint32_t& index, Code& code) {
      if (++index >= size) return false;
      code = codeOf(front(index).opcode);
      return true;
    };
    Window window(0, codeOf(front(0).opcode), step, front);
    Rewrite rewrite;
    if (!rules().find(window, rewrite)) {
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
