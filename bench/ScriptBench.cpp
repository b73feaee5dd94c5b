// Back-end benchmark: expands generated item lists into opcodes, optimises them and renders both
// forms of the script document, for a realistic mix of items and for nested cancelling pairs (the
// case that needs one optimiser pass per layer), at 10^5, 10^6 and 2 x 10^6 items.
//
//     ScriptBench [--road] [items...]        (default 100000 1000000 2000000)
//
// With --road the debug form is not rendered.

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "document/Json.hpp"
#include "script/Optimizer.hpp"
#include "script/Script.hpp"

namespace {

using namespace tarnex;

// The processor time of this thread, which other work on the machine does not inflate.
struct Clock {
  using time_point = double;
  static double now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
};

double secondsSince(double start) { return Clock::now() - start; }

// Items as the lowering makes them: loads (depth, pick), literals, operators, calls, rolls, nips,
// verifies and inlined-call markers, with a tracked stack that grows and shrinks as they do.
std::vector<IRItem> realisticItems(std::size_t count) {
  std::mt19937 random(7);
  std::vector<IRItem> items;
  items.reserve(count);
  StackNames stack;
  const std::vector<std::string> names{"owner", "amount", "sig", "pubKey", "preimage", "$const", "$tmp"};
  SourceRange range{{"main", 1, 1}, {"main", 1, 9}, std::nullopt};
  auto emit = [&](IR instruction) { items.push_back(IRItem{std::move(instruction), range, stack}); };
  while (items.size() < count) {
    range.srcStart.sourceLine = range.srcEnd.sourceLine = static_cast<std::uint32_t>(items.size() / 8 + 1);
    std::size_t depth = stack.size();
    switch (random() % 12) {
      case 0:
      case 1:
      case 2:  // a load: depth, then pick
        emit(IRInt{static_cast<long>(depth == 0 ? 0 : random() % depth)});
        stack = stack.push("$const");
        emit(IROpCode{OP_PICK});
        stack = stack.tail().push("$" + names[random() % names.size()]);
        break;
      case 3:  // a literal
        if (random() % 3 == 0) {
          emit(IRBytes{ByteList(20, static_cast<Byte>(random()))});
        } else {
          emit(IRInt{static_cast<long>(random() % 40) - 2});
        }
        stack = stack.push("$const");
        break;
      case 4:  // a binary operator
        if (depth >= 2) {
          emit(IROpCode{random() % 2 ? OP_ADD : OP_EQUAL});
          stack = stack.tail().tail().push("$tmp");
        }
        break;
      case 5:  // a call
        if (depth >= 1) {
          const char* builtins[] = {"sha256", "len", "hash160", "checkSig", "abs"};
          emit(IRCall{builtins[random() % 5]});
          stack = stack.tail().push("$tmp");
        }
        break;
      case 6:  // a roll
        if (depth >= 1) {
          emit(IRInt{static_cast<long>(random() % depth)});
          stack = stack.push("$const");
          emit(IROpCode{OP_ROLL});
          stack = stack.tail();
        }
        break;
      case 7:  // scope clean-up
        if (depth >= 2) {
          emit(IROpCode{OP_NIP});
          stack = stack.tail().tail().push("$tmp");
        }
        break;
      case 8:  // a require
        if (depth >= 1) {
          emit(IROpCode{OP_VERIFY});
          stack = stack.tail();
        }
        break;
      case 9: {  // an inlined call's markers
        SourceRange marked = range;
        marked.srcFunc = FuncMark{"C.check", random() % 2 == 0};
        items.push_back(IRItem{IROpCode{OP_NOP}, marked, stack});
        break;
      }
      case 10:  // a placeholder
        emit(IRName{names[random() % 5]});
        stack = stack.push(names[random() % 5]);
        break;
      default:  // a drop
        if (depth >= 1) {
          emit(IROpCode{OP_DROP});
          stack = stack.tail();
        }
        break;
    }
    if (stack.size() > 24) {
      emit(IROpCode{OP_2DROP});
      stack = stack.tail().tail();
    }
  }
  items.resize(count);
  return items;
}

// m times `OP_TOALTSTACK`, `OP_DUP`, then m times `OP_NIP`, `OP_FROMALTSTACK`: the optimiser removes
// one layer per plain pass.
std::vector<IRItem> nestedItems(std::size_t count) {
  std::size_t m = count / 4;
  std::vector<IRItem> items;
  items.reserve(count);
  StackNames stack{"x"};
  for (std::size_t i = 0; i < m; ++i) {
    items.push_back(IRItem{IROpCode{OP_TOALTSTACK}, defaultRange, stack});
    items.push_back(IRItem{IROpCode{OP_DUP}, defaultRange, stack});
  }
  for (std::size_t i = 0; i < m; ++i) {
    items.push_back(IRItem{IROpCode{OP_NIP}, defaultRange, stack});
    items.push_back(IRItem{IROpCode{OP_FROMALTSTACK}, defaultRange, stack});
  }
  while (items.size() < count) items.push_back(IRItem{IROpCode{OP_ADD}, defaultRange, stack});
  return items;
}

struct Figures {
  std::size_t opcodes = 0;
  std::size_t optimised = 0;
  std::size_t debugBytes = 0;
  double expand = 0, optimise = 0, plain = 0, debug = 0;
  double road() const { return expand + optimise + plain; }
};

// The best of `rounds` runs of each stage. The road moves the expanded records through the
// optimiser as the driver does; the debug form renders the unoptimised records.
bool renderDebug = true;

Figures measure(const std::vector<IRItem>& items, int rounds = 3) {
  Figures best;
  for (int round = 0; round < rounds; ++round) {
    Figures f;
    auto start = Clock::now();
    std::vector<OpCodePos> records = generateScript(items);
    f.expand = secondsSince(start);
    f.opcodes = records.size();

    start = Clock::now();
    std::string debug = renderDebug ? renderJson(asmJson(records)) : std::string("-");
    f.debug = secondsSince(start);

    start = Clock::now();
    std::vector<OpCodePos> optimised = optimize(std::move(records));
    f.optimise = secondsSince(start);
    f.optimised = optimised.size();

    start = Clock::now();
    std::string plain = renderJson(plainAsmJson(optimised));
    f.plain = secondsSince(start);
    if (debug.empty() || plain.empty()) std::abort();
    f.debugBytes = debug.size();
    if (round == 0 || f.road() < best.road()) {
      double debugTime = round == 0 ? f.debug : std::min(best.debug, f.debug);
      best = f;
      best.debug = debugTime;
    } else {
      best.debug = std::min(best.debug, f.debug);
    }
  }
  return best;
}

void report(const char* name, std::size_t count, const Figures& f) {
  std::printf("%-10s %9zu items %9zu opcodes -> %9zu | expand %7.3f s  optimise %7.3f s  plain %7.3f s  "
              "debug %7.3f s (%5zu MB) | road %6.2f M opcodes/s\n",
              name, count, f.opcodes, f.optimised, f.expand, f.optimise, f.plain, f.debug, f.debugBytes >> 20,
              static_cast<double>(f.opcodes) / f.road() / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--road") {
      renderDebug = false;
    } else {
      sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    }
  }
  if (sizes.empty()) sizes = {100000, 1000000, 2000000};
  // Freed memory stays with the process, so that the rounds after the first measure the stages
  // rather than the kernel handing out fresh pages: no block gets a mapping of its own (the mmap
  // threshold cannot be raised above 32 MiB, and the item lists are larger), and the heap is never
  // trimmed.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, -1);
  std::printf("processor time of the best of 3 rounds; road = expansion + optimiser + plain rendering\n");
  for (auto [name, make] : {std::pair{"realistic", &realisticItems}, std::pair{"nested", &nestedItems}}) {
    Figures previous;
    std::size_t previousCount = 0;
    for (std::size_t count : sizes) {
      Figures f = measure(make(count));
      report(name, count, f);
      if (previousCount != 0 && count == 2 * previousCount) {
        std::printf("%-10s doubling %zu -> %zu: road x%.2f, debug x%.2f\n", name, previousCount, count,
                    f.road() / previous.road(), f.debug / previous.debug);
      }
      previous = f;
      previousCount = count;
    }
  }
  return 0;
}
