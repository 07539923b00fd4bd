#include "app/upper_case_validator.h"

QValidator::State TUpperCaseValidator::validate(QString &input, int &) const
{
    // Character by character, so the length (and the cursor position) never changes.
    for (QChar &c : input)
        c = c.toUpper();
    return Acceptable;
}
