// The declaration level of the parser: parameter lists, functions, constructors, static property
// lists, contracts and the whole source file.

#include <optional>
#include <utility>

#include "parse/ParserDeclarations.hpp"

namespace tarnex {

namespace {

using S = Steps<ParserState>;

// `state` with `stateText` replaced by `text`.
ParserState withStateText(const ParserState& state, std::string text) {
  // The token ends are carried over, since they cover the source read so far and not just the
  // current contract.
  return ParserState{std::move(text), state.tokenEnds};
}

// function-declaration(V) = "function" name "(" parameter-list ")" return-type(V) "{" function-body(V)
// return-type(Public) = nothing; return-type(Private) = ":" type
ParserOf<ParsedFunction> makeFunctionDeclaration(Visibility visibility, bool isStatic) {
  using F = Function<SourceRange>;
  NodeParser<ParsedFunction> declaration = fromSteps<ParserState, AwaitingRange<ParsedFunction>>(
      [visibility, isStatic](S& s) -> std::optional<AwaitingRange<ParsedFunction>> {
        if (!s(keyword(Keyword::Function))) return std::nullopt;
        std::optional<std::string> name = s(nameToken());
        if (!name || !s(lparenToken())) return std::nullopt;
        std::optional<std::vector<ParsedParam>> params = s(parameterList());
        if (!params || !s(rparenToken())) return std::nullopt;
        // A public function has no written return type and gets Bool; the type read below replaces
        // it for a private or static one.
        Type returnType = Type::Bool{};
        if (visibility == Visibility::Private) {
          if (!s(punct(Punct::Colon))) return std::nullopt;
          std::optional<Type> written = s(labelledTypeParser());
          if (!written) return std::nullopt;
          returnType = std::move(*written);
        }
        // Only the opening brace is read here, so `functionBody` has to take the closing one
        // together with the statements.
        if (!s(punct(Punct::LBrace))) return std::nullopt;
        std::optional<ParsedBody> body = s(functionBody(visibility));
        if (!body) return std::nullopt;
        // The name is qualified with the contract being read: function "send" in contract "Token"
        // becomes "Token.send". This relies on `contractParser` having stored the contract's name
        // in the state before any function is parsed.
        return awaitingRange<F>(F{s.user().stateText + "." + *name, std::move(*params), std::move(returnType),
                                  std::move(*body), visibility, isStatic, {}});
      });
  return withSourceRange(std::move(declaration));
}

// The constructor when one begins here: absent (with "constructor" left as a hint) when it fails
// without consuming; when it fails after consuming, it is taken back whole, so the errors recorded
// in its body are dropped and the items pending before it join its report.
const ParserOf<ParsedConstructor>& constructorAttempt() {
  static const ParserOf<ParsedConstructor> parser = makeParser<ParserState, ParsedConstructor>(
      [](ParseContext& ctx, const InputState& in, const ParserState& user) {
        Outcome<ParserState, ParsedConstructor> out = constructorParser().run(ctx, in, user);
        switch (out.status) {
          case Status::ConsumedOk:
          case Status::EmptyOk:
            return out;
          case Status::EmptyError:
            // Success with a null pointer is how an absent constructor is told apart from a failed
            // one. Parsing goes on at the same place, with the static functions or the closing
            // brace still unread.
            return Outcome<ParserState, ParsedConstructor>::success(false, nullptr, in,
                                                                    hintsOfFailure(out.report, in.offset));
          case Status::ConsumedError:
            break;
        }
        // A constructor that began but is broken must remain a failure; turning it into an absent
        // one would hide its report. Only the position and the consumed flag are reset, while the
        // report keeps the place of the error.
        return Outcome<ParserState, ParsedConstructor>::failure(false, std::move(out.report), in);
      });
  return parser;
}

}  // namespace

// parameter-list = [ parameter { "," parameter } ]
const ParserOf<std::vector<ParsedParam>>& parameterList() {
  // An empty list is accepted, but a comma must be followed by another parameter, so "(int a,)"
  // fails.
  static const ParserOf<std::vector<ParsedParam>> parser = sepBy(annotatedParam(), punct(Punct::Comma));
  return parser;
}

// constructor-tail = "{" constructor-body
NodeParser<ParsedConstructor> constructorTail(std::vector<ParsedParam> params) {
  using C = Constructor<SourceRange>;
  return map(keepRight(punct(Punct::LBrace), constructorBody()),
             [params = std::move(params)](std::vector<ParsedStatement>&& body) -> AwaitingRange<ParsedConstructor> {
               // The parameters are copied, not moved: the parser holds them and must give the
               // same result if it is run again.
               return awaitingRange<C>(C{params, std::move(body), {}});
             });
}

// constructor = "constructor" "(" parameter-list ")" constructor-tail
const ParserOf<ParsedConstructor>& constructorParser() {
  static const ParserOf<ParsedConstructor> parser =
      withSourceRange(fromSteps<ParserState, AwaitingRange<ParsedConstructor>>(
          [](S& s) -> std::optional<AwaitingRange<ParsedConstructor>> {
            if (!s(keyword(Keyword::Constructor)) || !s(lparenToken())) return std::nullopt;
            std::optional<std::vector<ParsedParam>> params = s(parameterList());
            if (!params || !s(rparenToken())) return std::nullopt;
            // This tail parser is built anew for each constructor, because it carries the
            // parameters just read. The range is put around the whole sequence and therefore
            // starts at the keyword "constructor".
            return s(constructorTail(std::move(*params)));
          }));
  return parser;
}

const ParserOf<ParsedFunction>& functionDeclaration(Visibility visibility, bool isStatic) {
  static const ParserOf<ParsedFunction> publicFunction = makeFunctionDeclaration(Visibility::Public, false);
  static const ParserOf<ParsedFunction> staticFunction = makeFunctionDeclaration(Visibility::Private, true);
  static const ParserOf<ParsedFunction> privateFunction = makeFunctionDeclaration(Visibility::Private, false);
  if (visibility == Visibility::Public) {
    // Of the four combinations three have a parser. The check stops a caller that asks for the
    // fourth, which would otherwise silently get the plain public function.
    if (isStatic) fatal("A public function is never static");
    return publicFunction;
  }
  return isStatic ? staticFunction : privateFunction;
}

// function = "public" function-declaration(Public) | "static" function-declaration(Private)
//          | function-declaration(Private)
const ParserOf<ParsedFunction>& functionParser() {
  // The range is attached inside `functionDeclaration`, so a function's node starts at "function"
  // and leaves out a "public" or "static" before it.
  static const ParserOf<ParsedFunction> parser =
      choice(keepRight(keyword(Keyword::Public), functionDeclaration(Visibility::Public, false)),
             keepRight(keyword(Keyword::Static), functionDeclaration(Visibility::Private, true)),
             functionDeclaration(Visibility::Private, false));
  return parser;
}

// functions = { function }
const ParserOf<std::vector<ParsedFunction>>& functionListParser() {
  // The repetition ends at the first text that begins no function. A function that fails after
  // consuming fails the whole list, so its error is not replaced by a complaint about a missing
  // brace.
  static const ParserOf<std::vector<ParsedFunction>> parser = many(functionParser());
  return parser;
}

// static-properties = { static-property }
const ParserOf<std::vector<ParsedStatic>>& staticPropertyList() {
  // Static functions start with "static" too, and in a contract without a constructor they can
  // come right after this list. `staticProperty` must therefore fail there without consuming, or
  // the list would fail instead of ending.
  static const ParserOf<std::vector<ParsedStatic>> parser = many(withSourceRange(staticProperty()));
  return parser;
}

// contract = "contract" name "{" { property } { static-property } [ constructor ] { function } "}"
const ParserOf<ParsedContract>& contractParser() {
  using C = Contract<SourceRange>;
  static const ParserOf<ParsedContract> parser = withSourceRange(fromSteps<ParserState, AwaitingRange<ParsedContract>>(
      [](S& s) -> std::optional<AwaitingRange<ParsedContract>> {
        if (!s(keyword(Keyword::Contract))) return std::nullopt;
        std::optional<std::string> name = s(nameToken());
        if (!name) return std::nullopt;
        // Set as soon as the name is known, because the functions below read it to build their
        // qualified names.
        s.setUser(withStateText(s.user(), *name));
        if (!s(punct(Punct::LBrace))) return std::nullopt;
        std::optional<std::vector<ParsedParam>> properties = s(propertyList());
        if (!properties) return std::nullopt;
        std::optional<std::vector<ParsedStatic>> statics = s(staticPropertyList());
        if (!statics) return std::nullopt;
        // The optional is empty only when the parse failed. A contract without a constructor gives
        // a filled optional that holds a null pointer, so this test lets it through and the tree
        // gets the null.
        std::optional<ParsedConstructor> constructor = s(constructorAttempt());
        if (!constructor) return std::nullopt;
        std::optional<std::vector<ParsedFunction>> functions = s(functionListParser());
        // The sections have a fixed order. A property written after the first function is not
        // picked up by an earlier list and fails here, where another function or the closing brace
        // is due.
        if (!functions || !s(punct(Punct::RBrace))) return std::nullopt;
        // Restores the rule that the text is empty outside a contract, so the next one starts from
        // the same state as the first.
        s.setUser(withStateText(s.user(), std::string()));
        return awaitingRange<C>(C{std::move(*name), std::move(*properties), std::move(*statics),
                                  std::move(*constructor), std::move(*functions), {}});
      }));
  return parser;
}

// program = { import } contract { contract }, after leading white space and comments, then the end
// of input
const ParserOf<ParsedProgram>& programParser() {
  using P = Program<SourceRange>;
  static const ParserOf<ParsedProgram> body = withSourceRange(fromSteps<ParserState, AwaitingRange<ParsedProgram>>(
      [contracts = many(contractParser())](S& s) -> std::optional<AwaitingRange<ParsedProgram>> {
        // An entry is absent where an import failed and was skipped; the error recorded for it
        // makes the whole parse fail later.
        std::optional<std::vector<std::optional<std::string>>> imports = s(importList());
        if (!imports) return std::nullopt;
        // The repetition ends without complaint at text that begins no contract. It is the
        // end-of-input check of the outer parser that turns stray text after the last contract
        // into an error.
        std::optional<std::vector<ParsedContract>> read = s(contracts);
        if (!read) return std::nullopt;
        return awaitingRange<P>(P{std::move(*imports), std::move(*read), {}});
      }));
  // The leading skip comes before the range starts, so the program's range begins at its first token.
  static const ParserOf<ParsedProgram> parser = keepLeft(keepRight(spaceConsumer(), body), endOfInput<ParserState>());
  return parser;
}

}  // namespace tarnex
