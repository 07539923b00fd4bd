// Turns letters to upper case as they are typed or pasted, before the edit's change event sees
// them, so the text changes once per key and never shows lower case.
#pragma once

#include <QValidator>

class TUpperCaseValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};
