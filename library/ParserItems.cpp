// The small parsers below expressions: keywords, literals, types, variable names, parameters and
// properties, inline script items, imports, the ends of a few statements, and line recovery.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ParserExpressions.hpp"

namespace tarnex {

namespace {

using E = Expr<SourceRange>;
using S = Statement<SourceRange>;

}  // namespace

// ---- Keywords ----

const ParserOf<Unit>& reservedContract() {
  // Built on the first call and kept for the rest of the program, so other parsers can hold the
  // returned reference. A function-local static does not depend on the order in which source files
  // initialise their globals, and C++ builds it once even if the first calls run at the same time.
  // The keyword functions below follow the same pattern.
  static const ParserOf<Unit> parser = reserved("contract");
  return parser;
}
const ParserOf<Unit>& reservedConstructor() {
  static const ParserOf<Unit> parser = reserved("constructor");
  return parser;
}
const ParserOf<Unit>& reservedStatic() {
  static const ParserOf<Unit> parser = reserved("static");
  return parser;
}
const ParserOf<Unit>& reservedPublic() {
  static const ParserOf<Unit> parser = reserved("public");
  return parser;
}
const ParserOf<Unit>& reservedFunction() {
  static const ParserOf<Unit> parser = reserved("function");
  return parser;
}
const ParserOf<Unit>& reservedIf() {
  static const ParserOf<Unit> parser = reserved("if");
  return parser;
}
const ParserOf<Unit>& reservedElse() {
  static const ParserOf<Unit> parser = reserved("else");
  return parser;
}
const ParserOf<Unit>& reservedLoop() {
  static const ParserOf<Unit> parser = reserved("loop");
  return parser;
}
const ParserOf<Unit>& reservedRequire() {
  static const ParserOf<Unit> parser = reserved("require");
  return parser;
}
const ParserOf<Unit>& reservedExit() {
  static const ParserOf<Unit> parser = reserved("exit");
  return parser;
}
const ParserOf<Unit>& reservedReturn() {
  static const ParserOf<Unit> parser = reserved("return");
  return parser;
}
// Takes the place of a written type in a declaration; the declared type is then held as `Void`
// until the initialiser is known.
const ParserOf<Unit>& reservedAuto() {
  static const ParserOf<Unit> parser = reserved("auto");
  return parser;
}
const ParserOf<Unit>& reservedNew() {
  static const ParserOf<Unit> parser = reserved("new");
  return parser;
}
const ParserOf<Unit>& reservedAsm() {
  static const ParserOf<Unit> parser = reserved("asm");
  return parser;
}
const ParserOf<Unit>& reservedImport() {
  static const ParserOf<Unit> parser = reserved("import");
  return parser;
}
// `variableNameParser` reads this before a "." to recognise its first form. The word test of a
// reserved word keeps a name such as `thisOne` from being taken for `this` there.
const ParserOf<Unit>& reservedThis() {
  static const ParserOf<Unit> parser = reserved("this");
  return parser;
}
const ParserOf<Unit>& reservedTrue() {
  static const ParserOf<Unit> parser = reserved("true");
  return parser;
}
const ParserOf<Unit>& reservedFalse() {
  static const ParserOf<Unit> parser = reserved("false");
  return parser;
}
// From here to `reservedSigHashPreimage` each keyword is one alternative of `typeParser`, which
// repeats the spelling in its `words` table. Change a spelling in both places, or the table will
// no longer pick the alternative that can match.
const ParserOf<Unit>& reservedBool() {
  static const ParserOf<Unit> parser = reserved("bool");
  return parser;
}
const ParserOf<Unit>& reservedInt() {
  static const ParserOf<Unit> parser = reserved("int");
  return parser;
}
const ParserOf<Unit>& reservedBytes() {
  static const ParserOf<Unit> parser = reserved("bytes");
  return parser;
}
const ParserOf<Unit>& reservedPrivKey() {
  static const ParserOf<Unit> parser = reserved("PrivKey");
  return parser;
}
const ParserOf<Unit>& reservedPubKey() {
  static const ParserOf<Unit> parser = reserved("PubKey");
  return parser;
}
const ParserOf<Unit>& reservedRipemd160() {
  static const ParserOf<Unit> parser = reserved("Ripemd160");
  return parser;
}
const ParserOf<Unit>& reservedSha1() {
  static const ParserOf<Unit> parser = reserved("Sha1");
  return parser;
}
const ParserOf<Unit>& reservedSha256() {
  static const ParserOf<Unit> parser = reserved("Sha256");
  return parser;
}
const ParserOf<Unit>& reservedSig() {
  static const ParserOf<Unit> parser = reserved("Sig");
  return parser;
}
const ParserOf<Unit>& reservedSigHashType() {
  static const ParserOf<Unit> parser = reserved("SigHashType");
  return parser;
}
const ParserOf<Unit>& reservedOpCodeType() {
  static const ParserOf<Unit> parser = reserved("OpCodeType");
  return parser;
}
const ParserOf<Unit>& reservedSigHashPreimage() {
  static const ParserOf<Unit> parser = reserved("SigHashPreimage");
  return parser;
}

// Yields the matched text as a string, where `reservedThis` yields a `Unit`, so it fits where a
// parser of names is wanted.
const ParserOf<std::string>& thisWord() {
  static const ParserOf<std::string> parser = matchString("this");
  return parser;
}

// ---- Statement ends ----

// exitEnd = ";"
NodeParser<ParsedStatement> exitStatementEnd(ParsedExpr statusExpr) {
  // The result depends on `statusExpr`, so a new parser is built on each call instead of being
  // kept in a static. The node waits for its range, which lets the caller wrap the whole statement
  // and not just the ";". The lambda is not mutable, so it copies the captured pointer into the
  // node and can be called again.
  return as(semi(), AwaitingRange<ParsedStatement>([statusExpr = std::move(statusExpr)](SourceRange range) {
              return share<S>(S::Exit{statusExpr, std::move(range)});
            }));
}

// requireEnd = ";"
NodeParser<ParsedStatement> requireStatementEnd(ParsedExpr verifyExpr) {
  // Works as `exitStatementEnd` does: the ";" completes the statement, and the condition read
  // earlier travels in the closure until the range is known.
  return as(semi(), AwaitingRange<ParsedStatement>([verifyExpr = std::move(verifyExpr)](SourceRange range) {
              return share<S>(S::Require{verifyExpr, std::move(range)});
            }));
}

// codeSeparator = "***"
const NodeParser<ParsedStatement>& codeSeparatorStatement() {
  // Nothing is captured from a caller here, so one shared parser serves every separator, and each
  // run still makes a fresh node from the range it is given.
  static const NodeParser<ParsedStatement> parser = as(
      codeSeparatorToken(),
      AwaitingRange<ParsedStatement>([](SourceRange range) { return share<S>(S::CodeSeparator{std::move(range)}); }));
  return parser;
}

// ---- Literals ----

namespace {

// Holds the value until the range is known, so both boolean keywords can share one way of making
// their node.
AwaitingRange<ParsedExpr> awaitingBool(bool value) {
  return [value](SourceRange range) { return share<E>(E::BoolConst{value, std::move(range)}); };
}

}  // namespace

// boolConst = "true" | "false"
const NodeParser<ParsedExpr>& boolConstParser() {
  // Neither keyword begins the other, so the order of the two alternatives has no effect on what
  // is accepted.
  static const NodeParser<ParsedExpr> parser =
      choice(as(reservedTrue(), awaitingBool(true)), as(reservedFalse(), awaitingBool(false)));
  return parser;
}

// intConst = numberLiteral
const NodeParser<ParsedExpr>& intConstParser() {
  // The literal is held as an `mpz_class`, so a long number is kept exactly and cannot overflow
  // while parsing. `map` turns the number into a closure that still needs the range, which
  // `annotatedIntConst` supplies.
  static const NodeParser<ParsedExpr> parser = map(numberLiteral(), [](mpz_class value) {
    return AwaitingRange<ParsedExpr>([value = std::move(value)](SourceRange range) {
      return share<E>(E::IntConst{value, std::move(range)});
    });
  });
  return parser;
}

// bytesConst = bytesLiteral
const NodeParser<ParsedExpr>& bytesConstParser() {
  // Same two stages as `intConstParser`: the bytes are moved into the closure once, then copied
  // into the node when the range arrives, because the closure is not mutable.
  static const NodeParser<ParsedExpr> parser = map(bytesLiteral(), [](ByteList bytes) {
    return AwaitingRange<ParsedExpr>([bytes = std::move(bytes)](SourceRange range) {
      return share<E>(E::BytesConst{bytes, std::move(range)});
    });
  });
  return parser;
}

// ---- Types ----

// type = "bool" | "int" | "bytes" | "PrivKey" | "PubKey" | "Ripemd160" | "Sha1" | "Sha256" | "Sig"
//      | "SigHashType" | "OpCodeType" | "SigHashPreimage"
const ParserOf<Type>& typeParser() {
  // The word test of each keyword makes the order harmless where one name begins another. Only
  // the keywords the text begins with are tried at first.
  static const ParserOf<Type> parser = narrowedChoice<Type>(std::nullopt, {
      as(reservedBool(), Type(Type::Bool{})),
      as(reservedInt(), Type(Type::Int{})),
      as(reservedBytes(), Type(Type::Bytes{})),
      as(reservedPrivKey(), Type(Type::PrivKey{})),
      as(reservedPubKey(), Type(Type::SubBytes{BytesType::PubKey})),
      as(reservedRipemd160(), Type(Type::SubBytes{BytesType::Ripemd160})),
      as(reservedSha1(), Type(Type::SubBytes{BytesType::Sha1})),
      as(reservedSha256(), Type(Type::SubBytes{BytesType::Sha256})),
      as(reservedSig(), Type(Type::SubBytes{BytesType::Sig})),
      as(reservedSigHashType(), Type(Type::SubBytes{BytesType::SigHashType})),
      as(reservedOpCodeType(), Type(Type::SubBytes{BytesType::OpCodeType})),
      as(reservedSigHashPreimage(), Type(Type::SubBytes{BytesType::SigHashPreimage})),
  }, [](std::string_view rest) {
    // The words of the alternatives, in their order.
    static constexpr std::string_view words[] = {
        "bool", "int", "bytes", "PrivKey", "PubKey", "Ripemd160",
        "Sha1", "Sha256", "Sig", "SigHashType", "OpCodeType", "SigHashPreimage"};
    // Bit i stands for alternative i of the list above, so `words` must keep the same order and
    // length as that list. Twelve bits are used of the 32 available.
    std::uint32_t forms = 0;
    for (std::size_t i = 0; i < std::size(words); ++i) {
      // A prefix test can set more than one bit. For "SigHashType x" both "Sig" (bit 8) and
      // "SigHashType" (bit 9) match, giving 256 + 512 = 768; "Sig" is tried first, its word test
      // refuses it because letters follow, and "SigHashType" is then read.
      if (rest.starts_with(words[i])) forms |= 1U << i;
    }
    return forms;
  });
  return parser;
}

// Puts the twelve keywords under the single name "type"; both the array form and the plain form in
// `declTypeParser` read their type word through it.
const ParserOf<Type>& labelledTypeParser() {
  static const ParserOf<Type> parser = labelled("type", typeParser());
  return parser;
}

// arrayType = type "[" integerLiteral "]", committed after the "["
const ParserOf<Type>& arrayTypeParser() {
  // `attempt` covers the type word and the "[" together. For "int x" the word is read, the bracket
  // is missing and the input goes back to before "int", so the plain form can read it again.
  static const ParserOf<Type> typeAndBracket = attempt(keepLeft(labelledTypeParser(), lbracket()));
  static const ParserOf<Type> parser = fromSteps<ParserState, Type>([](Steps<ParserState>& s) -> std::optional<Type> {
    std::optional<Type> element = s(typeAndBracket);
    if (!element) return std::nullopt;
    // Past the "[" there is no way back: "int[x]" fails here instead of being read as a plain
    // `int` followed by something else.
    std::optional<mpz_class> size = s(integerLiteral());
    if (!size || !s(rbracket())) return std::nullopt;
    // One bracket pair is read for each call, so the element is a plain type and a second "["
    // stays in the input.
    return arrayType(std::move(*element), std::move(*size));
  });
  return parser;
}

// declType = arrayType | type
const ParserOf<Type>& declTypeParser() {
  // The array form gives back its input unless "[" follows the type's word.
  static const ParserOf<Type> parser =
      narrowedChoice<Type>(std::nullopt, {arrayTypeParser(), labelledTypeParser()}, [](std::string_view rest) {
        // Bit 0 is the array form and bit 1 the plain type. "int[3] a" has "[" after its leading
        // word and gives 3, so the array form is tried first; "int a" gives 2, which spares the
        // array attempt that would only be undone.
        std::string_view word = leadingName(rest);
        bool array = !word.empty() && mayContinueWith(rest, word.size(), '[');
        return array ? 3U : 2U;
      });
  return parser;
}

// ---- Variable names and parameters ----

// variableName = "this" "." name | name "." name | name
const ParserOf<std::string>& variableNameParser() {
  // One name token serves as qualifier, member and plain name, so all three follow the same
  // spelling rule and skip the same trailing white space.
  static const ParserOf<std::string> name = lexeme(identifier());
  // Each dotted form gives back its input until its "." is read, and is committed after it.
  static const ParserOf<Unit> thisDot = attempt(keepLeft(reservedThis(), dot()));
  // For "a + b" the name is read but no "." follows, so the input is restored and the plain name
  // form can read `a`.
  static const ParserOf<std::string> nameDot = attempt(keepLeft(name, dot()));
  static const ParserOf<std::string> thisForm =
      fromSteps<ParserState, std::string>([](Steps<ParserState>& s) -> std::optional<std::string> {
        // Once `thisDot` has matched, a missing member name is an error: "this." followed by a
        // number is not retried as another form.
        if (!s(thisDot)) return std::nullopt;
        std::optional<std::string> member = s(name);
        if (!member) return std::nullopt;
        // The result is one flat string such as "this.count". `varRule` in the checker recognises
        // instance members by this "this." prefix, so the spelling must stay the same in both.
        return "this." + *member;
      });
  static const ParserOf<std::string> qualifiedForm =
      fromSteps<ParserState, std::string>([](Steps<ParserState>& s) -> std::optional<std::string> {
        std::optional<std::string> qualifier = s(nameDot);
        if (!qualifier) return std::nullopt;
        std::optional<std::string> member = s(name);
        if (!member) return std::nullopt;
        // The parts are joined by a bare ".", whatever space stood between the tokens, so the text
        // has one fixed form for symbol lookup.
        return *qualifier + "." + *member;
      });
  // Only the forms that can begin here are run at first: bit 0 the "this" form, bit 1 the
  // qualified form, bit 2 the plain name.
  static const ParserOf<std::string> parser =
      narrowedChoice<std::string>(std::nullopt, {thisForm, qualifiedForm, name}, [](std::string_view rest) {
        // The test may set a bit too many, because each form still checks its own input. "this.x"
        // gives 7 and "total = 1" gives 4. "thisOne" gives 5, since bit 0 looks only at the
        // prefix; the "this" form then refuses it and the plain name is used.
        std::string_view word = leadingName(rest);
        std::uint32_t forms = 0;
        if (rest.starts_with("this")) forms |= 1U << 0;
        if (!word.empty() && mayContinueWith(rest, word.size(), '.')) forms |= 1U << 1;
        if (!word.empty()) forms |= 1U << 2;
        return forms;
      });
  return parser;
}

// variable = variableName
const NodeParser<ParsedExpr>& variableParser() {
  // Both dotted and plain names become a single `Var` node holding the joined string; nothing here
  // tells a property from a local variable.
  static const NodeParser<ParsedExpr> parser = map(variableNameParser(), [](std::string name) {
    return AwaitingRange<ParsedExpr>([name = std::move(name)](SourceRange range) {
      return share<E>(E::Var{name, std::move(range)});
    });
  });
  return parser;
}

// A second name for the same parser object, not a copy, so a change to `variableParser` takes
// effect here too.
const NodeParser<ParsedExpr>& varParser() { return variableParser(); }

// param = declType name
const NodeParser<ParsedParam>& paramParser() {
  static const ParserOf<std::string> name = lexeme(identifier());
  static const NodeParser<ParsedParam> parser = fromSteps<ParserState, AwaitingRange<ParsedParam>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedParam>> {
        // The type must come first, and a missing name after it fails the parameter. For "int[2]
        // a" the type takes "int[2]" and the name takes `a`.
        std::optional<Type> type = s(declTypeParser());
        if (!type) return std::nullopt;
        std::optional<std::string> paramName = s(name);
        if (!paramName) return std::nullopt;
        // Type and name are moved into the closure and copied from there into the node, so the
        // closure stays usable after a call.
        return AwaitingRange<ParsedParam>(
            [type = std::move(*type), paramName = std::move(*paramName)](SourceRange range) {
              return share<Param<SourceRange>>(Param<SourceRange>{type, paramName, std::move(range)});
            });
      });
  return parser;
}

// Returns the very parser `paramParser` owns.
const NodeParser<ParsedParam>& parameterParser() { return paramParser(); }

// ---- Annotated leaves ----

const ParserOf<ParsedExpr>& annotatedBoolConst() {
  // `withSourceRange` runs the parser, measures the text it read and passes that range to the
  // waiting closure, which is how a `NodeParser` becomes a parser of finished nodes. The five
  // functions that follow do the same for the other leaves.
  static const ParserOf<ParsedExpr> parser = withSourceRange(boolConstParser());
  return parser;
}
const ParserOf<ParsedExpr>& annotatedIntConst() {
  static const ParserOf<ParsedExpr> parser = withSourceRange(intConstParser());
  return parser;
}
const ParserOf<ParsedExpr>& annotatedBytesConst() {
  static const ParserOf<ParsedExpr> parser = withSourceRange(bytesConstParser());
  return parser;
}
const ParserOf<ParsedExpr>& annotatedVariable() {
  static const ParserOf<ParsedExpr> parser = withSourceRange(variableParser());
  return parser;
}
const ParserOf<ParsedParam>& annotatedParam() {
  static const ParserOf<ParsedParam> parser = withSourceRange(paramParser());
  return parser;
}
const ParserOf<ParsedStatement>& annotatedCodeSeparator() {
  static const ParserOf<ParsedStatement> parser = withSourceRange(codeSeparatorStatement());
  return parser;
}

// A missing parameter becomes an empty optional rather than a failure, which lets a caller accept
// an empty list.
const ParserOf<std::optional<ParsedParam>>& optionalParam() {
  static const ParserOf<std::optional<ParsedParam>> parser = optionally(annotatedParam());
  return parser;
}

// ---- Contract properties ----

// property = param ";"
const ParserOf<ParsedParam>& propertyParser() {
  // The ";" is read outside `annotatedParam`, so the range kept in the property covers the type
  // and name but not the semicolon.
  static const ParserOf<ParsedParam> parser = keepLeft(annotatedParam(), semi());
  return parser;
}

// properties = { property }
const ParserOf<std::vector<ParsedParam>>& propertyList() {
  // Zero properties is a valid result, an empty vector, and the entries keep their source order.
  static const ParserOf<std::vector<ParsedParam>> parser = many(propertyParser());
  return parser;
}

// ---- Inline script items ----

// ctorVar = "$" name, with nothing between them
const NodeParser<ParsedAsm>& ctorVarItem() {
  // The "$" is read as a bare character, not as a lexeme, so no white space is skipped after it
  // and "$ x" is refused. White space is skipped only after the name.
  static const ParserOf<char32_t> dollar = character<ParserState>(U'$');
  static const ParserOf<std::string> name = lexeme(identifier());
  static const NodeParser<ParsedAsm> parser = fromSteps<ParserState, AwaitingRange<ParsedAsm>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedAsm>> {
        if (!s(dollar)) return std::nullopt;
        std::optional<std::string> varName = s(name);
        if (!varName) return std::nullopt;
        // The node keeps the name without its "$"; being a `CtorVar` is what marks it as a
        // variable.
        return AwaitingRange<ParsedAsm>([varName = std::move(*varName)](SourceRange range) {
          return share<Asm<SourceRange>>(Asm<SourceRange>::CtorVar{varName, std::move(range)});
        });
      });
  return parser;
}

// operand = hexDigits
const NodeParser<ParsedAsm>& operandItem() {
  // The digits arrive already converted to bytes, so the node holds the data and not its written
  // form.
  static const NodeParser<ParsedAsm> parser = map(lexeme(hexDigits()), [](ByteList bytes) {
    return AwaitingRange<ParsedAsm>([bytes = std::move(bytes)](SourceRange range) {
      return share<Asm<SourceRange>>(Asm<SourceRange>::Operand{bytes, std::move(range)});
    });
  });
  return parser;
}

// opcode = "op_" (any letter case) alphaNumWord, with nothing between them
const NodeParser<ParsedAsm>& opcodeItem() {
  // The prefix is not wrapped in `lexeme`, so the word must follow at once; only the word skips
  // trailing white space.
  static const ParserOf<std::string> prefix = fixedStringIgnoringCase<ParserState>("op_");
  static const ParserOf<std::string> word = lexeme(alphaNumWord());
  static const NodeParser<ParsedAsm> parser = fromSteps<ParserState, AwaitingRange<ParsedAsm>>(
      [](Steps<ParserState>& s) -> std::optional<AwaitingRange<ParsedAsm>> {
        std::optional<std::string> written = s(prefix);
        if (!written) return std::nullopt;
        std::optional<std::string> name = s(word);
        if (!name) return std::nullopt;
        // The stored name joins the text the prefix parser returned with the word after it, so the
        // "op_" part belongs to the operator's name.
        return AwaitingRange<ParsedAsm>([opName = *written + *name](SourceRange range) {
          return share<Asm<SourceRange>>(Asm<SourceRange>::Operator{opName, std::move(range)});
        });
      });
  return parser;
}

// asmBodyEnd = "}"
ParserOf<ParsedBody> asmBodyEnd(std::vector<ParsedAsm> items) {
  // The body node is made before the "}" is read and is yielded only if the brace is there. The
  // items are moved into it, and since it depends on them a new parser is built on each call. This
  // node takes no range.
  return as(rbrace(), share<FuncBody<SourceRange>>(FuncBody<SourceRange>::AsmBody{std::move(items)}));
}

// ---- Error recovery ----

// skipLine = { character } lineEnd, up to the first line end, then white space and comments
const ParserOf<Unit>& skipLine() {
  // Both line end styles are tried at each position, before another character is skipped, so a
  // "\r\n" pair is taken as a whole.
  static const ParserOf<std::string> lineEnd = label("end of line", choice(matchString("\n"), matchString("\r\n")));
  // `lexeme` also passes over blank lines, indentation and comments after the line end, so the
  // next attempt starts directly on a token. The skipped characters are dropped, leaving a `Unit`.
  static const ParserOf<Unit> parser = skip(lexeme(skipManyTill(anyCharacter<ParserState>(), lineEnd)));
  return parser;
}

// ---- Imports ----

// import = "import" stringLiteral ";"
const ParserOf<std::string>& importParser() {
  static const ParserOf<std::string> path = lexeme(stringLiteral());
  static const ParserOf<std::string> parser =
      fromSteps<ParserState, std::string>([](Steps<ParserState>& s) -> std::optional<std::string> {
        // The three steps run in order and the first failure ends the import. The path is handed
        // on only when the ";" has been read too.
        if (!s(reservedImport())) return std::nullopt;
        std::optional<std::string> text = s(path);
        if (!text || !s(semi())) return std::nullopt;
        return text;
      });
  return parser;
}

// importListEnd = &"contract"
const ParserOf<Unit>& importListEnd() {
  // Only looks: the word "contract" stays in the input, because the contract parser has to read it
  // itself.
  static const ParserOf<Unit> parser = lookAhead(reservedContract());
  return parser;
}

// imports = { import } &"contract", each import recovered to the end of its line
const ParserOf<std::vector<std::optional<std::string>>>& importList() {
  // An import that fails is recorded and its line skipped, leaving an absent entry in the list, so
  // one bad line does not hide mistakes in the imports after it. The list stops when "contract"
  // comes next.
  static const ParserOf<std::vector<std::optional<std::string>>> parser =
      manyTill(recoverLine(importParser()), importListEnd());
  return parser;
}

// blockListEnd = [ "}" ]
const ParserOf<std::optional<Unit>>& blockListEnd() {
  // Succeeds either way: with a value when a "}" was read, and with an empty optional when none is
  // there.
  static const ParserOf<std::optional<Unit>> parser = optionally(rbrace());
  return parser;
}

}  // namespace tarnex
