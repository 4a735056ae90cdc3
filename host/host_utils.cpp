/*
 * Turns a Windows command line into UTF-8 entry-point arguments, composes the registry values for
 * the link scheme and scales a window rectangle to a monitor's resolution. For the arguments,
 * commandLineArgumentsUtf8 drops the program name from what splitCommandLine returns and passes
 * the rest through utf16ToUtf8. The functions share no mutable state: their results depend on the
 * arguments and the header's constants alone.
 */
#include "host/host_utils.h"

namespace zorva::host {

namespace {

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The caller must pass neither a surrogate nor a value above 0x10FFFF, since nothing is checked
// here; utf16ToUtf8 sees to both.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // For example 0x20AC gives E2 82 AC.
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::string utf16ToUtf8(const char16_t* text)
{
    // Building a view from a null pointer is undefined behaviour, so null has to be answered
    // first.
    if (!text)
        return {};
    return utf16ToUtf8(std::u16string_view(text));
}

std::string utf16ToUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (isHighSurrogate(c)) {
            if (i + 1 >= text.size() || !isLowSurrogate(text[i + 1]))
                return {};
            // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            appendUtf8(out, cp);
            ++i;
        } else if (isLowSurrogate(c)) {
            return {};
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::vector<std::u16string> splitCommandLine(std::u16string_view line)
{
    std::vector<std::u16string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();

    // The program name: no escapes, a quoted name ends at the next quote.
    std::u16string program;
    if (i < n && line[i] == u'"') {
        ++i;
        while (i < n && line[i] != u'"')
            program += line[i++];
        if (i < n)
            ++i;
    } else {
        while (i < n && !isBlank(line[i]))
            program += line[i++];
    }
    // An empty line gives no entries at all, while a line that starts with a blank gives an empty
    // program name.
    if (line.empty())
        return args;
    args.push_back(std::move(program));
    while (i < n && isBlank(line[i]))
        ++i;

    std::u16string current;
    bool inArgument = false;
    // Quotes seen in the current run: 0 outside quotes, 1 inside, 2 just after a closing quote.
    int quotes = 0;
    // Backslashes are counted instead of appended at once, because their meaning depends on
    // whether a quote follows them.
    std::size_t backslashes = 0;
    while (i < n) {
        const char16_t c = line[i];
        if (isBlank(c) && quotes == 0) {
            if (inArgument) {
                current.append(backslashes, u'\\');
                args.push_back(std::move(current));
                current.clear();
                inArgument = false;
            }
            backslashes = 0;
            ++i;
            continue;
        }
        // Set before the character is examined, so that a bare pair of quotes still yields an
        // empty argument.
        inArgument = true;
        if (c == u'\\') {
            ++backslashes;
            ++i;
            continue;
        }
        if (c == u'"') {
            // Three backslashes and a quote give one backslash and a literal quote; four give two
            // backslashes, and the quote changes the quoting state.
            current.append(backslashes / 2, u'\\');
            if (backslashes % 2 == 1) {
                current += u'"';
            } else {
                ++quotes;
            }
            backslashes = 0;
            ++i;
            // A run of quotes: every third one is a literal quote and closes the quoted part.
            while (i < n && line[i] == u'"') {
                if (++quotes == 3) {
                    current += u'"';
                    quotes = 0;
                }
                ++i;
            }
            // A plain closing quote counts as outside again, so the state is 0 or 1 whenever the
            // next character is read.
            if (quotes == 2)
                quotes = 0;
            continue;
        }
        current.append(backslashes, u'\\');
        backslashes = 0;
        current += c;
        ++i;
    }
    // The end of the line also ends an argument whose quote was never closed.
    if (inArgument) {
        current.append(backslashes, u'\\');
        args.push_back(std::move(current));
    }
    return args;
}

std::vector<std::string> commandLineArgumentsUtf8(std::u16string_view commandLine)
{
    std::vector<std::string> result;
    const auto args = splitCommandLine(commandLine);
    for (std::size_t i = 1; i < args.size(); ++i)
        result.push_back(utf16ToUtf8(args[i]));
    return result;
}

std::u16string urlSchemeOpenCommand(std::u16string_view programPath)
{
    std::u16string command;
    command += u'"';
    command += programPath;
    command += u"\" \"%1\"";
    return command;
}

// The second value has empty data on purpose: Windows recognises a link scheme by the presence of
// that value name.
std::vector<RegistryStringValue> urlSchemeRegistryValues(std::u16string_view programPath)
{
    return {
        {std::u16string(kUrlSchemeKey), u"", std::u16string(kUrlSchemeDescription)},
        {std::u16string(kUrlSchemeKey), std::u16string(kUrlProtocolValueName), u""},
        {std::u16string(kUrlSchemeCommandKey), u"", urlSchemeOpenCommand(programPath)},
    };
}

// Dividing by 96.0 keeps the fraction: 168 dpi gives 1.75, so 10 becomes 17.5 and is cut to 17.
WindowRect scaleForDpi(const WindowRect& logical, unsigned dpi)
{
    const double scale = dpi / 96.0;
    return {static_cast<int>(logical.x * scale), static_cast<int>(logical.y * scale),
            static_cast<int>(logical.width * scale), static_cast<int>(logical.height * scale)};
}

}  // namespace zorva::host
