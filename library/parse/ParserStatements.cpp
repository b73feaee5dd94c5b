// The statement and body parsers: every statement form, statement slots, inline script items and
// bodies, regular function bodies and constructor bodies.

#include "parse/ParserStatements.hpp"

#include <algorithm>
#include <bitset>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "support/Utf8.hpp"
#include "syntax/Keywords.hpp"

namespace tarnex {

namespace {

using S = Steps<ParserState>;
using E = Expr<SourceRange>;
using St = Statement<SourceRange>;

// parenthesised-expression = "(" expression ")"
const ParserOf<ParsedExpr>& parenthesisedExpr() {
  static const ParserOf<ParsedExpr> parser = between(lparenToken(), rparenToken(), expressionEntry());
  return parser;
}

// The statement parser, looked up when it runs: the nested statement forms refer back to it.
ParserOf<ParsedStatement> nestedStatement() {
  return deferred([]() -> const ParserOf<ParsedStatement>& { return statementParser(); });
}

}  // namespace

const ParserOf<std::string>& nameToken() {
  static const ParserOf<std::string> parser = lexeme(identifier());
  return parser;
}

const ParserOf<std::string>& lparenToken() {
  static const ParserOf<std::string> parser = lexeme(rawPunct(Punct::LParen));
  return parser;
}

const ParserOf<std::string>& rparenToken() {
  static const ParserOf<std::string> parser = lexeme(rawPunct(Punct::RParen));
  return parser;
}

// ---- Declarations, assignments and the new statement ----

// initializer = "=" expression
const ParserOf<ParsedExpr>& initializer() {
  static const ParserOf<ParsedExpr> parser = keepRight(punct(Punct::Equals), expressionEntry());
  return parser;
}

// declaration-core = ( declared-type | "auto" ) name initializer ";"
const ParserOf<DeclarationParts>& declarationCore() {
  static const ParserOf<DeclarationParts> parser = fromSteps<ParserState, DeclarationParts>(
      [type = choice(declTypeParser(), as(keyword(Keyword::Auto), Type(Type::Void{})))](S& s)
          -> std::optional<DeclarationParts> {
        std::optional<Type> declared = s(type);
        if (!declared) return std::nullopt;
        std::optional<std::string> name = s(nameToken());
        if (!name) return std::nullopt;
        std::optional<ParsedExpr> init = s(initializer());
        if (!init || !s(punct(Punct::Semi))) return std::nullopt;
        return DeclarationParts{std::move(*declared), std::move(*name), std::move(*init)};
      });
  return parser;
}

// static-property = "static" (not followed by "function") declaration-core
const NodeParser<ParsedStatic>& staticProperty() {
  // The word "static" before "function" begins a static function; the head then gives it back.
  static const NodeParser<ParsedStatic> parser = fromSteps<ParserState, AwaitingRange<ParsedStatic>>(
      [head = attempt(keepLeft(keyword(Keyword::Static), notFollowedBy(keyword(Keyword::Function))))](S& s)
          -> std::optional<AwaitingRange<ParsedStatic>> {
        if (!s(head)) return std::nullopt;
        std::optional<DeclarationParts> core = s(declarationCore());
        if (!core) return std::nullopt;
        return awaitingRange<Static<SourceRange>>(
            Static<SourceRange>{std::move(core->type), std::move(core->name), std::move(core->init), {}});
      });
  return parser;
}

// declaration = declaration-core
const NodeParser<ParsedStatement>& declareParser() {
  static const NodeParser<ParsedStatement> parser = map(declarationCore(), [](DeclarationParts&& core) {
    return awaitingRange<St>(St::Declare{std::move(core.type), std::move(core.name), std::move(core.init), {}});
  });
  return parser;
}

// assignment = variable-name [ "[" integer "]" ] initializer ";"
const NodeParser<ParsedStatement>& assignParser() {
  // The target gives back what it read, so that the keyword statements are reached.
  static const NodeParser<ParsedStatement> parser = fromSteps<ParserState, AwaitingRange<ParsedStatement>>(
      [target = attempt(variableNameParser()), index = optionally(between(punct(Punct::LBracket), punct(Punct::RBracket), integerLiteral()))](
          S& s) -> std::optional<AwaitingRange<ParsedStatement>> {
        std::optional<std::string> name = s(target);
        if (!name) return std::nullopt;
        std::optional<std::optional<mpz_class>> at = s(index);
        if (!at) return std::nullopt;
        std::optional<ParsedExpr> value = s(initializer());
        if (!value || !s(punct(Punct::Semi))) return std::nullopt;
        return awaitingRange<St>(St::Assign{std::move(*name), std::move(*at), std::move(*value), {}});
      });
  return parser;
}

// new-statement = name name "=" "new" name argument-list ";"
const NodeParser<ParsedStatement>& newStatementParser() {
  // The two names give back what they read unless both are there: a line with one name is an
  // assignment.
  static const NodeParser<ParsedStatement> parser = fromSteps<ParserState, AwaitingRange<ParsedStatement>>(
      [names = attempt(sequence(nameToken(), nameToken()))](S& s) -> std::optional<AwaitingRange<ParsedStatement>> {
        std::optional<std::tuple<std::string, std::string>> head = s(names);
        if (!head || !s(punct(Punct::Equals)) || !s(keyword(Keyword::New))) return std::nullopt;
        std::optional<std::string> created = s(nameToken());
        if (!created) return std::nullopt;
        std::optional<std::vector<ParsedExpr>> arguments = s(argumentList());
        if (!arguments || !s(punct(Punct::Semi))) return std::nullopt;
        auto& [contract, object] = *head;
        return awaitingRange<St>(St::New{Type(Type::ContractClass{std::move(contract)}), std::move(object),
                                    Type(Type::ContractClass{std::move(*created)}), std::move(*arguments), {}});
      });
  return parser;
}

// return-expression = "return" expression
const ParserOf<ParsedExpr>& returnExpression() {
  static const ParserOf<ParsedExpr> parser = keepRight(keyword(Keyword::Return), expressionEntry());
  return parser;
}

// return-part(Public) = "}"; return-part(Private) = return-expression ";" "}"
const ParserOf<ParsedExpr>& returnPart(Visibility visibility) {
  static const ParsedExpr constantTrue = share<E>(E::BoolConst{true, defaultRange});
  static const ParserOf<ParsedExpr> publicEnd = as(punct(Punct::RBrace), constantTrue);
  static const ParserOf<ParsedExpr> privateEnd = keepLeft(keepLeft(returnExpression(), punct(Punct::Semi)), punct(Punct::RBrace));
  return visibility == Visibility::Public ? publicEnd : privateEnd;
}

// ---- Statements ----

// require-statement = "require" "(" expression ")" ";"
const NodeParser<ParsedStatement>& requireStatement() {
  static const NodeParser<ParsedStatement> parser =
      andThen(keepRight(keyword(Keyword::Require), parenthesisedExpr()), requireStatementEnd);
  return parser;
}

// exit-statement = "exit" "(" expression ")" ";"
const NodeParser<ParsedStatement>& exitStatement() {
  static const NodeParser<ParsedStatement> parser =
      andThen(keepRight(keyword(Keyword::Exit), parenthesisedExpr()), exitStatementEnd);
  return parser;
}

// if-statement = "if" "(" expression ")" statement [ else-branch ]
const NodeParser<ParsedStatement>& ifStatement() {
  using Head = std::pair<ParsedExpr, ParsedStatement>;
  static const ParserOf<Head> head = fromSteps<ParserState, Head>([trueBranch = nestedStatement()](
                                                                      S& s) -> std::optional<Head> {
    if (!s(keyword(Keyword::If))) return std::nullopt;
    std::optional<ParsedExpr> condition = s(parenthesisedExpr());
    if (!condition) return std::nullopt;
    std::optional<ParsedStatement> whenTrue = s(trueBranch);
    if (!whenTrue) return std::nullopt;
    return Head{std::move(*condition), std::move(*whenTrue)};
  });
  static const ParserOf<std::optional<ParsedStatement>> falseBranch = optionally(withSourceRange(elseBranch()));
  // The optional else part by hand: where it is absent, its hint group goes in front of the true
  // branch's hints rather than after them. Nested if statements each leave a group, and putting
  // the new one in front costs the same at every depth; the order of groups matters only to a label
  // around a parser that consumed nothing, and an if statement always consumes.
  static const NodeParser<ParsedStatement> parser = makeParser<ParserState, AwaitingRange<ParsedStatement>>(
      [](ParseContext& ctx, const InputState& in, const ParserState& user) {
        using Out = Outcome<ParserState, AwaitingRange<ParsedStatement>>;
        Outcome<ParserState, Head> read = head.run(ctx, in, user);
        if (!read.ok()) return read.template failureAs<AwaitingRange<ParsedStatement>>();
        const ParserState& afterHead = read.user ? *read.user : user;
        Outcome<ParserState, std::optional<ParsedStatement>> rest = falseBranch.run(ctx, read.input, afterHead);
        if (!rest.ok()) {
          bool empty = rest.status == Status::EmptyError;
          return Out::failure(true, empty ? addHintsToError(read.hints, rest.report) : rest.report, rest.input);
        }
        auto& [condition, whenTrue] = *read.value;
        AwaitingRange<ParsedStatement> node = awaitingRange<St>(
            St::If{std::move(condition), std::move(whenTrue), rest.value->value_or(nullptr), {}});
        std::optional<ParserState> state = rest.user ? std::move(rest.user) : std::move(read.user);
        if (rest.status == Status::ConsumedOk) {
          return Out::success(true, std::move(node), rest.input, std::move(rest.hints), std::move(state));
        }
        return Out::success(true, std::move(node), rest.input, rest.hints.then(read.hints), std::move(state));
      });
  return parser;
}

// else-branch = "else" statement
const NodeParser<ParsedStatement>& elseBranch() {
  static const NodeParser<ParsedStatement> parser = map(keepRight(keyword(Keyword::Else), nestedStatement()),
                                                        [](ParsedStatement&& statement) {
                                                          return awaitingRange<St>(St::Block{{std::move(statement)}, {}});
                                                        });
  return parser;
}

// block = "{" { statement-slot } "}"
const NodeParser<ParsedStatement>& blockStatement() {
  static const NodeParser<ParsedStatement> parser = fromSteps<ParserState, AwaitingRange<ParsedStatement>>(
      [](S& s) -> std::optional<AwaitingRange<ParsedStatement>> {
        if (!s(punct(Punct::LBrace))) return std::nullopt;
        std::vector<ParsedStatement> entries;
        while (true) {
          std::optional<std::optional<Unit>> end = s(blockListEnd());
          if (!end) return std::nullopt;
          if (*end) break;
          std::optional<std::optional<ParsedStatement>> entry = s(statementSlot());
          if (!entry) return std::nullopt;
          entries.push_back(entry->value_or(nullptr));
        }
        return awaitingRange<St>(St::Block{std::move(entries), {}});
      });
  return parser;
}

// loop-statement = "loop" "(" integer-literal ")" statement
const NodeParser<ParsedStatement>& loopStatement() {
  static const NodeParser<ParsedStatement> parser = fromSteps<ParserState, AwaitingRange<ParsedStatement>>(
      [body = nestedStatement()](S& s) -> std::optional<AwaitingRange<ParsedStatement>> {
        if (!s(keyword(Keyword::Loop)) || !s(lparenToken())) return std::nullopt;
        std::optional<ParsedExpr> count = s(annotatedIntConst());
        if (!count || !s(rparenToken())) return std::nullopt;
        std::optional<ParsedStatement> repeated = s(body);
        if (!repeated) return std::nullopt;
        return awaitingRange<St>(St::Loop{std::move(*count), std::move(*repeated), {}});
      });
  return parser;
}

namespace {

enum StatementForm : std::size_t {
  DeclareForm, NewForm, AssignForm, RequireForm, ExitForm, IfForm, BlockForm, LoopForm, SeparatorForm, formCount
};

// Whether the keyword token `word` can match at the start of `rest`.
bool keywordMayStart(std::string_view rest, std::string_view word) {
  if (!rest.starts_with(word)) return false;
  std::size_t at = word.size();
  return at == rest.size() || !isAlphaNum(decodeUtf8(rest, at));
}

// The statement forms that can begin at the start of `rest`. A form outside the set is sure to fail
// there without consuming input; the set may hold forms that fail too.
std::bitset<formCount> possibleForms(std::string_view rest) {
  std::bitset<formCount> forms;
  for (const TypeKeyword& entry : typeKeywords()) {
    if (keywordMayStart(rest, entry.word)) forms.set(DeclareForm);
  }
  if (keywordMayStart(rest, wordOf(Keyword::Auto))) forms.set(DeclareForm);
  std::string_view name = leadingName(rest);
  if (!name.empty()) {
    // A reserved word is refused as a name; "this" can still begin a dotted target.
    bool reserved = isReservedWord(name);
    forms.set(NewForm, !reserved && mayContinueWithName(rest, name.size()));
    forms.set(AssignForm, !reserved || name == wordOf(Keyword::This));
  }
  forms.set(RequireForm, rest.starts_with(wordOf(Keyword::Require)));
  forms.set(ExitForm, rest.starts_with(wordOf(Keyword::Exit)));
  forms.set(IfForm, rest.starts_with(wordOf(Keyword::If)));
  forms.set(BlockForm, rest.starts_with("{"));
  forms.set(LoopForm, rest.starts_with(wordOf(Keyword::Loop)));
  forms.set(SeparatorForm, rest.starts_with("***"));
  return forms;
}

}  // namespace

// statement = declaration | new-statement | assignment | require-statement | exit-statement
//           | if-statement | block | loop-statement | "***"
const ParserOf<ParsedStatement>& statementParser() {
  static const std::vector<ParserOf<ParsedStatement>> forms = {
      withSourceRange(declareParser()),    withSourceRange(newStatementParser()), withSourceRange(assignParser()),
      withSourceRange(requireStatement()), withSourceRange(exitStatement()),      withSourceRange(ifStatement()),
      withSourceRange(blockStatement()),   withSourceRange(loopStatement()),      withSourceRange(codeSeparatorStatement())};
  // Only the forms that can begin here are run at first.
  static const ParserOf<ParsedStatement> parser = narrowedChoice("statement", forms, [](std::string_view rest) {
    return static_cast<std::uint32_t>(possibleForms(rest).to_ulong());
  });
  return parser;
}

// statement-slot = statement, recovered to the end of its line
const ParserOf<std::optional<ParsedStatement>>& statementSlot() {
  static const ParserOf<std::optional<ParsedStatement>> parser = recoverLine(nestedStatement());
  return parser;
}

// ---- Bodies ----

// asm-item = ctor-var | operand | opcode
const ParserOf<ParsedAsm>& asmItem() {
  static const ParserOf<ParsedAsm> parser =
      choice(withSourceRange(ctorVarItem()), withSourceRange(operandItem()), withSourceRange(opcodeItem()));
  return parser;
}

// asm-body = "asm" "{" { asm-item } "}" "}"
const ParserOf<ParsedBody>& asmBody() {
  static const ParserOf<ParsedBody> parser = fromSteps<ParserState, ParsedBody>(
      [open = lexeme(rawPunct(Punct::LBrace)), items = many(asmItem()), close = lexeme(rawPunct(Punct::RBrace))](
          S& s) -> std::optional<ParsedBody> {
        if (!s(keyword(Keyword::Asm)) || !s(open)) return std::nullopt;
        std::optional<std::vector<ParsedAsm>> read = s(items);
        if (!read || !s(close)) return std::nullopt;
        return s(asmBodyEnd(std::move(*read)));
      });
  return parser;
}

namespace {

// regular-body(V) = { statement-slot } return-part(V), with at least one slot for `Public`. The
// return part is tried before every slot but the first of a public body.
ParserOf<ParsedBody> makeRegularBody(Visibility visibility) {
  using Body = FuncBody<SourceRange>;
  return fromSteps<ParserState, ParsedBody>(
      [end = optionally(returnPart(visibility)), visibility](S& s) -> std::optional<ParsedBody> {
        std::vector<ParsedStatement> statements;
        bool tryEnd = visibility == Visibility::Private;
        while (true) {
          if (tryEnd) {
            std::optional<std::optional<ParsedExpr>> returned = s(end);
            if (!returned) return std::nullopt;
            if (*returned) return share<Body>(Body::RegularBody{std::move(statements), std::move(**returned)});
          }
          std::optional<std::optional<ParsedStatement>> entry = s(statementSlot());
          if (!entry) return std::nullopt;
          statements.push_back(entry->value_or(nullptr));
          tryEnd = true;
        }
      });
}

}  // namespace

const ParserOf<ParsedBody>& regularBody(Visibility visibility) {
  static const ParserOf<ParsedBody> publicBody = makeRegularBody(Visibility::Public);
  static const ParserOf<ParsedBody> privateBody = makeRegularBody(Visibility::Private);
  return visibility == Visibility::Public ? publicBody : privateBody;
}

// function-body(V) = asm-body | regular-body(V)
const ParserOf<ParsedBody>& functionBody(Visibility visibility) {
  static const ParserOf<ParsedBody> publicBody = choice(asmBody(), regularBody(Visibility::Public));
  static const ParserOf<ParsedBody> privateBody = choice(asmBody(), regularBody(Visibility::Private));
  return visibility == Visibility::Public ? publicBody : privateBody;
}

// constructor-body = { statement-slot } "}"
const ParserOf<std::vector<ParsedStatement>>& constructorBody() {
  static const ParserOf<std::vector<ParsedStatement>> parser = fromSteps<ParserState, std::vector<ParsedStatement>>(
      [](S& s) -> std::optional<std::vector<ParsedStatement>> {
        std::vector<ParsedStatement> entries;
        while (true) {
          std::optional<std::optional<Unit>> end = s(blockListEnd());
          if (!end) return std::nullopt;
          if (*end) return entries;
          std::optional<std::optional<ParsedStatement>> entry = s(statementSlot());
          if (!entry) return std::nullopt;
          entries.push_back(entry->value_or(nullptr));
        }
      });
  return parser;
}

}  // namespace tarnex
