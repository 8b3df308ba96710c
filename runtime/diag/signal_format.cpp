/*
 * Formats text with nothing but stack storage and the caller's buffer. psx_sig_vformat walks the
 * format once and sends each character through a Sink, which cuts the text to the buffer but
 * counts its full length; put_number renders the integers and pointers. The time stamp works out
 * the calendar date by arithmetic alone and prints it through the same formatter.
 */
#include "diag/signal_format.h"

#include <ctime>

namespace {

struct Sink {
    char* out;
    size_t size;
    size_t len = 0;
    // Stores a character only while a place for the NUL remains, but counts it regardless. With
    // size 4, "abcdef" stores "abc" and leaves len at 6.
    void put(char c) {
        if (len + 1 < size) out[len] = c;
        ++len;
    }
};

// Takes the magnitude and the sign apart. Spaces go before the sign and zeros after it: -5 at
// width 4 gives "  -5" or "-005".
void put_number(Sink& s, unsigned long long v, unsigned base, bool upper, bool negative, int width, bool zero) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[24];
    int n = 0;
    // Digits come out lowest first and are sent in reverse; the loop runs at least once, so 0
    // prints as "0".
    do {
        tmp[n++] = digits[v % base];
        v /= base;
    } while (v);
    const int body = n + (negative ? 1 : 0);
    if (!zero)
        for (int i = body; i < width; ++i) s.put(' ');
    if (negative) s.put('-');
    if (zero)
        for (int i = body; i < width; ++i) s.put('0');
    while (n) s.put(tmp[--n]);
}

}  // namespace

int psx_sig_vformat(char* out, size_t size, const char* fmt, va_list ap) {
    Sink s{out, size};
    for (const char* p = fmt; *p; ++p) {
        if (*p != '%') {
            s.put(*p);
            continue;
        }
        ++p;
        bool zero = false;
        int width = 0;
        if (*p == '0') {
            zero = true;
            ++p;
        }
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int longs = 0;
        bool size_t_arg = false;
        while (*p == 'l') {
            ++longs;
            ++p;
        }
        if (*p == 'z') {
            size_t_arg = true;
            ++p;
        }
        switch (*p) {
            case 'd':
            case 'i': {
                // va_arg must name the type that was passed, or this and later arguments would be
                // misread.
                long long v = size_t_arg ? (long long)va_arg(ap, ptrdiff_t)
                              : longs >= 2 ? va_arg(ap, long long)
                              : longs == 1 ? va_arg(ap, long)
                                           : va_arg(ap, int);
                const bool neg = v < 0;
                // Negating as unsigned also works for the lowest value, whose magnitude does not
                // fit in a long long.
                const unsigned long long mag = neg ? 0ull - (unsigned long long)v : (unsigned long long)v;
                put_number(s, mag, 10, false, neg, width, zero);
                break;
            }
            case 'u':
            case 'x':
            case 'X': {
                unsigned long long v = size_t_arg ? va_arg(ap, size_t)
                                       : longs >= 2 ? va_arg(ap, unsigned long long)
                                       : longs == 1 ? va_arg(ap, unsigned long)
                                                    : va_arg(ap, unsigned);
                put_number(s, v, *p == 'u' ? 10 : 16, *p == 'X', false, width, zero);
                break;
            }
            case 'p':
                // Pointers print as 16 upper-case digits without "0x"; a width in the format is
                // ignored.
                put_number(s, (unsigned long long)(uintptr_t)va_arg(ap, void*), 16, true, false, 16, true);
                break;
            case 'c':
                s.put(char(va_arg(ap, int)));
                break;
            case 's': {
                const char* t = va_arg(ap, const char*);
                if (!t) t = "(null)";
                int n = 0;
                while (t[n]) ++n;
                for (int i = n; i < width; ++i) s.put(' ');
                for (int i = 0; i < n; ++i) s.put(t[i]);
                break;
            }
            case '%':
                s.put('%');
                break;
            case 0:
                // Steps back so that the loop's own increment lands on the NUL and ends it, not
                // past it.
                --p;  // a lone % at the end
                break;
            default:
                // An unknown conversion is echoed and consumes no argument; its width and size
                // letters are lost, so "%5q" prints "%q".
                s.put('%');
                s.put(*p);
                break;
        }
    }
    if (size) out[s.len < size ? s.len : size - 1] = 0;
    return int(s.len);
}

int psx_sig_format(char* out, size_t size, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = psx_sig_vformat(out, size, fmt, ap);
    va_end(ap);
    return n;
}

bool psx_sig_utc_stamp(char out[21]) {
    // Set first, so each early return leaves an empty text.
    out[0] = 0;
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return false;
    const long long secs = ts.tv_sec;
    long long days = secs / 86400;
    const int sod = int(secs % 86400);
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // The shifted count starts at 1 March of year 0, which puts a leap day last in its year. An
    // era is 400 years, or 146,097 days.
    const long long era = days / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. The epoch has doy 306, so mp is 10, d is 1 and m is 1; January
    // and February belong to the next calendar year, which turns 1969 into 1970.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    // A five-digit year would not fit the 20 characters the buffer has room for.
    if (y > 9999) return false;
    psx_sig_format(out, 21, "%04lld-%02u-%02uT%02d:%02d:%02dZ", y, m, d, sod / 3600, sod / 60 % 60, sod % 60);
    return true;
}
