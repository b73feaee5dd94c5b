#include "Parser.hpp"

#include <pthread.h>

#include <exception>
#include <utility>

#include "Lexer.hpp"
#include "ParserFastPath.hpp"
#include "ParserStatements.hpp"
#include "support/Fatal.hpp"

namespace tarnex {

namespace {

// The stack of the thread that runs a parse. The parse recurses once per level of nesting, so a
// large stack lets deeply nested sources parse; pages are only committed as they are touched.
constexpr std::size_t parseStackBytes = std::size_t{1} << 30;

struct ParseJob {
  std::string sourceName;
  std::string_view text;
  bool tryFast = true;
  ProgramParse result;
  std::exception_ptr failure;
};

// Runs the fast reader for `job`, then, where it gives up, the program parser, and stores the outcome.
void runJob(ParseJob& job) {
  try {
    if (job.tryFast) {
      std::optional<ProgramPtr<SourceRange>> program = parseProgramFast(job.sourceName, job.text);
      if (program) {
        job.result.program = std::move(*program);
        return;
      }
    }
    ParseResult<ParserState, ParsedProgram> result = parseText(programParser(), std::move(job.sourceName), job.text);
    if (result.ok()) {
      job.result.program = std::move(*result.value);
    } else {
      job.result.errors = std::move(result.errors);
    }
  } catch (...) {
    job.failure = std::current_exception();
  }
}

void* runJobThread(void* job) {
  runJob(*static_cast<ParseJob*>(job));
  return nullptr;
}

// Runs `job` on a thread with a large stack and waits for it; on the calling thread when no such
// thread can be made (the parse then ends with "too deeply nested" sooner).
void runOnLargeStack(ParseJob& job) {
  pthread_attr_t attributes;
  bool started = false;
  pthread_t thread;
  if (pthread_attr_init(&attributes) == 0) {
    started = pthread_attr_setstacksize(&attributes, parseStackBytes) == 0 &&
              pthread_create(&thread, &attributes, runJobThread, &job) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (started) {
    pthread_join(thread, nullptr);
  } else {
    runJob(job);
  }
}

// The size from which a source is refused: its lines and columns (a tab counts two) must fit 32 bits.
constexpr std::size_t largestSource = (std::size_t{1} << 31) - 1;

// Runs `job` on a large stack and hands its outcome on.
ProgramParse finish(ParseJob job) {
  if (job.text.size() > largestSource) fatal("the source \"" + job.sourceName + "\" is too large: 2 GiB or more");
  runOnLargeStack(job);
  if (job.failure) std::rethrow_exception(job.failure);
  return std::move(job.result);
}

}  // namespace

ProgramParse parseProgram(std::string sourceName, std::string_view text) {
  return finish(ParseJob{std::move(sourceName), text, true, {}, nullptr});
}

ProgramParse parseProgramFull(std::string sourceName, std::string_view text) {
  return finish(ParseJob{std::move(sourceName), text, false, {}, nullptr});
}

}  // namespace tarnex
