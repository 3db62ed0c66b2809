// xml_test_corpus.h: well-formed XML documents for the parser's differential, round-trip and
// random-input tests.
//
// Every document stays inside what this parser and a standard XML parser read alike: no
// processing instructions besides a leading declaration, no elements named like the legacy
// clear sections ("pre", "script"), no entity-encoded blanks at the ends of texts, no
// characters outside the basic plane in numeric references. The generator is seeded, so a
// failure reproduces.
//
//   for (const std::wstring& document : zel::xml::test::generated_documents(42, 100)) ...
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zel::xml::test {

const std::vector<std::wstring>& handwritten_documents();

std::vector<std::wstring> generated_documents(uint32_t seed, size_t count);

} // namespace zel::xml::test
