// The PDD keywords as a user writes them: each keyword with the value its
// line takes and an example line. `varno install` names the form of a line
// it could not read; the README's PDD keyword reference lists the same.
#pragma once

#include <cstddef>

namespace host {

struct PddKeywordForm {
    const char* keyword;  // as the parse table has it ("PageSize", "Product:")
    const char* value;    // what follows the keyword
    const char* example;  // a whole line
};

extern const PddKeywordForm kPddKeywordForms[];
extern const size_t kPddKeywordFormCount;

// The row of a keyword field, or NULL.
const PddKeywordForm* FindPddKeywordForm(const char* keyword);

}  // namespace host
