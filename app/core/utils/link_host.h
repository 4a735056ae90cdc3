#pragma once

#include <QString>

namespace zorva {

// The host of a link as a question or a consent page shows it: its ASCII form, international
// labels in punycode ("xn--pple-43d.com" for a Cyrillic "аpple.com"), so letters of another script
// cannot pass for Latin ones. A host that has no ASCII form is returned as it is.
QString asciiHost(const QString& host);

// Whether a host could pass for another one. A label that is not plain ASCII is deceptive when it
// mixes scripts, holds characters a name may not hold (U+2215 "∕" standing in for "/"), invisible
// or mixed-number characters, or looks like an ASCII label (its skeleton in the Unicode
// confusables data is ASCII: a Cyrillic "аррӏе"). ICU's spoof checker decides; ASCII hosts pass, and
// a host that has no ASCII form is deceptive.
bool isDeceptiveHost(const QString& host);

}  // namespace zorva
