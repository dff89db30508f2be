#include <gtest/gtest.h>

#include "shell/first_screen.h"

namespace fendix::shell {
namespace {

// What is answered from the stored record is exactly the question it was made for, on
// the day it was made: anything else waits for the ledger.
TEST(FirstScreen, AnswersOnlyTheQuestionsItWasMadeForOnItsDay) {
  json::Value dashboard = json::Object{{"shown", "2024 mars"}};
  json::Value trends = json::Object{{"cycles", json::Array{}}};
  json::Value stored = json::parse(firstScreenText("2024-03-11", dashboard, FirstScreenTrends{7, trends}));
  json::Value twelve = json::parse(firstScreenText("2024-03-11", dashboard, FirstScreenTrends{12, trends}));
  json::Value noTrends = json::parse(firstScreenText("2024-03-11", dashboard, std::nullopt));

  struct Case {
    const json::Value* stored;
    const char* method;
    json::Value params;
    const char* today;
    const json::Value* answer;  // none: held
  } cases[] = {
      {&stored, "dashboardView", json::Object{{"cycle", ""}}, "2024-03-11", &dashboard},
      {&stored, "dashboardView", json::Object{}, "2024-03-11", &dashboard},
      {&stored, "dashboardView", json::Object{{"cycle", "2024 février"}}, "2024-03-11", nullptr},
      {&stored, "dashboardView", json::Object{{"cycle", ""}}, "2024-03-12", nullptr},  // the next day
      {&stored, "trendsView", json::Object{{"count", 7}}, "2024-03-11", &trends},
      {&stored, "trendsView", json::Object{{"count", 8}}, "2024-03-11", nullptr},
      {&stored, "trendsView", json::Object{{"count", 7}}, "2024-03-12", nullptr},
      {&twelve, "trendsView", json::Object{}, "2024-03-11", &trends},  // no count: twelve cycles
      {&noTrends, "trendsView", json::Object{{"count", 12}}, "2024-03-11", nullptr},
      {&stored, "historyWindow", json::Object{}, "2024-03-11", nullptr},
  };
  for (const Case& c : cases) {
    std::optional<json::Value> got = firstScreenAnswer(*c.stored, c.method, c.params, c.today);
    SCOPED_TRACE(std::string(c.method) + " " + json::write(c.params) + " " + c.today);
    ASSERT_EQ(got.has_value(), c.answer != nullptr);
    if (got) EXPECT_EQ(json::write(*got), json::write(*c.answer));
  }
}

}  // namespace
}  // namespace fendix::shell
