// Date texts in six layouts and 16-bit day numbers counted from 1 January 1900.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum DateForm : int {
  kDateMMDDYY = 1,
  kDateMMDDYYYY = 2,
  kDateMMYY = 3,
  kDateMMYYYY = 4,
  kDateDDMMYY = 5,
  kDateDDMMYYYY = 6,
};

std::string DateToText(uint16_t day, uint16_t month, uint16_t year, int form);
uint16_t TextToDayNumber(std::string_view text, int form);
std::string DayNumberToText(uint16_t dayNumber, int form);
uint16_t TodayDayNumber();
std::string LongDateText();  // "Monday March 14, 1994"
