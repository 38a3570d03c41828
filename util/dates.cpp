// Date texts and day numbers. Records store the layout-2 text of a day number, so these
// conversions must give exactly the digits the stored records already hold: the
// arithmetic is the 32-bit one of the original, kept to 16 bits at the end.
#include "util/dates.h"

#include "platform/os/os.h"
#include "util/text.h"

namespace {

const char* const kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};
const char* const kMonthNames[12] = {"January", "February", "March",     "April",
                                     "May",     "June",     "July",      "August",
                                     "September", "October", "November", "December"};

std::string TwoDigits(int32_t value) {
  std::string text = IntToText(value);
  if (value < 10) text.insert(0, "0");
  return text;
}

bool TwoDigitYear(int form) { return form == kDateMMDDYY || form == kDateMMYY || form == kDateDDMMYY; }

// The k-th (1-based) to (k+count-1)-th decimal digits of the text, whatever stands between.
std::string Digits(std::string_view text, size_t first, size_t count) {
  std::string digits;
  for (char ch : text) {
    if (ch >= '0' && ch <= '9') digits += ch;
  }
  if (first - 1 >= digits.size()) return std::string();
  return digits.substr(first - 1, count);
}

}  // namespace

std::string DateToText(uint16_t day, uint16_t month, uint16_t year, int form) {
  int32_t shownYear = year;
  if (TwoDigitYear(form)) {
    if (year < 100) {
      shownYear = year;
    } else if (year >= 2000) {
      shownYear = year - 2000;
    } else if (year >= 1901) {
      shownYear = year - 1900;
    } else {
      shownYear = year % 100;
    }
  } else if (year < 78) {
    shownYear = year + 2000;
  } else if (year < 1900) {
    shownYear = year + 1900;
  }
  const std::string d = TwoDigits(day);
  const std::string m = TwoDigits(month);
  const std::string y = TwoDigits(shownYear);
  switch (form) {
    case kDateMMDDYY:
    case kDateMMDDYYYY:
      return m + "/" + d + "/" + y;
    case kDateDDMMYY:
    case kDateDDMMYYYY:
      return d + "/" + m + "/" + y;
    default:
      // Undefined codes fall in with the month-and-year layout, as their blank form does.
      return m + "/" + y;
  }
}

// Where each part of a date stands among its digits, by layout: the day (0: none, the 1st),
// the month and the year, and how many digits the year has.
struct DigitPlaces {
  int day, month, year, yearDigits;
};
constexpr DigitPlaces kDigitPlaces[] = {
    {3, 1, 5, 2},  // MM/DD/YY
    {3, 1, 5, 4},  // MM/DD/YYYY
    {0, 1, 3, 2},  // MM/YY
    {0, 1, 3, 4},  // MM/YYYY
    {1, 3, 5, 2},  // DD/MM/YY
    {1, 3, 5, 4},  // DD/MM/YYYY
};

uint16_t TextToDayNumber(std::string_view text, int form) {
  if (form < kDateMMDDYY || form > kDateDDMMYYYY) return 0;
  const DigitPlaces& places = kDigitPlaces[form - 1];
  int32_t day = places.day == 0 ? 1 : TextToInt(Digits(text, places.day, 2));
  int32_t month = TextToInt(Digits(text, places.month, 2));
  int32_t year = TextToInt(Digits(text, places.year, places.yearDigits));
  if (year < 78) {
    year += 2000;
  } else if (year < 1000) {
    year += 1900;
  }
  // January and February 1900 lie before the March-based count below can reach them.
  if (year == 1900 && month == 1) return static_cast<uint16_t>(day - 1);
  if (year == 1900 && month == 2) return static_cast<uint16_t>(day + 30);

  int32_t m = 0;
  int32_t y = 0;
  if (month > 2) {
    m = month - 3;
    y = year;
  } else {
    m = month + 9;
    y = year - 1;
  }
  const int32_t number = ((y - 1900) * 1461) / 4 + (m * 153 + 2) / 5 + day + 58;
  return static_cast<uint16_t>(number);
}

std::string DayNumberToText(uint16_t dayNumber, int form) {
  if (dayNumber == 0) {
    switch (form) {
      case kDateMMDDYY:
      case kDateDDMMYY:
        return "  /  /  ";
      case kDateMMDDYYYY:
      case kDateDDMMYYYY:
        return "  /  /    ";
      case kDateMMYYYY:
        return "  /    ";
      default:
        return "  /  ";
    }
  }
  int32_t day = 0;
  int32_t month = 0;
  int32_t year = 1900;
  if (dayNumber <= 58) {
    if (dayNumber <= 30) {
      month = 1;
      day = dayNumber + 1;
    } else {
      month = 2;
      day = dayNumber - 30;
    }
  } else {
    const int32_t c = 4 * static_cast<int32_t>(dayNumber) - 233;
    year = c / 1461 + 1900;
    const int32_t d = ((c % 1461) / 4) * 5 + 2;
    month = d / 153;
    day = (d % 153) / 5 + 1;
    if (month < 10) {
      month += 3;
    } else {
      month -= 9;
      year += 1;
    }
  }
  return DateToText(static_cast<uint16_t>(day), static_cast<uint16_t>(month),
                    static_cast<uint16_t>(year), form);
}

uint16_t TodayDayNumber() {
  // Through the two-digit layout on purpose: stored records were dated this way, which
  // limits the result to 1978-2077.
  const ClockDate today = ClockGetDate();
  const std::string text = DateToText(static_cast<uint16_t>(today.day), static_cast<uint16_t>(today.month),
                                      static_cast<uint16_t>(today.year), kDateMMDDYY);
  return TextToDayNumber(text, kDateMMDDYY);
}

std::string LongDateText() {
  const ClockDate today = ClockGetDate();
  const int weekday = (today.weekday % 7 + 7) % 7;
  const int month = today.month >= 1 && today.month <= 12 ? today.month : 1;
  return std::string(kDayNames[weekday]) + " " + kMonthNames[month - 1] + " " +
         IntToText(today.day) + ", " + IntToText(today.year);
}
