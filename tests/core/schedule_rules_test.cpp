// The rules of recurring movements: due dates, occurrence ids, what is due, the rhythm in words.

#include <gtest/gtest.h>

#include "core/schedule_rules.h"

namespace fendix {
namespace {

// A complete monthly rent that tests vary with one or two further set calls. Its id, loyer, is the
// prefix of the occurrence ids expected below. The first date is stored as given, so a test can
// pass one that does not exist.
Schedule schedule(std::string debut, int tous = 1, std::string unite = "mois") {
  Schedule s;
  s.set("id", "loyer");
  s.set("description", "Loyer");
  s.set("montant", -850.0);
  s.set("panier", "Besoin");
  s.set("sousCategorie", "Logement");
  s.set("debut", json::Value(debut));
  s.set("tous", tous);
  s.set("unite", json::Value(unite));
  s.set("updatedAt", "2024-01-01T00:00:00.000Z");
  return s;
}

// The movement gets no date of its own, so whatever ledgerOccurrences learns about the day has to
// come from the id.
Transaction movement(std::string id, bool deleted = false) {
  Transaction t;
  t.setId(std::move(id));
  if (deleted) t.setDeletedAt("2024-06-01T00:00:00.000Z");
  return t;
}

// One row of the table below; upTo is inclusive, and an empty expected list means that nothing
// falls due.
struct DatesCase {
  const char* name;
  Schedule s;
  const char* upTo;
  std::vector<std::string> expected;
};

TEST(ScheduleRules, DueDatesFollowTheRhythmAndItsEnd) {
  Schedule byCount = schedule("2024-01-15");
  // The count includes the first date: 3 gives January, February and March.
  byCount.set("nombre", 3);
  Schedule byDate = schedule("2024-01-15");
  // One day before the third due date, so only two remain.
  byDate.set("fin", "2024-03-14");
  Schedule leapDay = schedule("2024-02-29", 1, "an");
  // Each date is worked out from the first one, not from the one before. From 31 January the dates
  // go to 29 February and back to 31 March; stepping from the previous date would stay on the
  // 29th. A first date that does not exist gives an empty list, not an error.
  const std::vector<DatesCase> cases{
      {"the 31st on a leap February, a 30-day month",
       schedule("2024-01-31"),
       "2024-05-31",
       {"2024-01-31", "2024-02-29", "2024-03-31", "2024-04-30", "2024-05-31"}},
      {"the 31st on a common February", schedule("2023-01-31"), "2023-03-31", {"2023-01-31", "2023-02-28", "2023-03-31"}},
      {"the 30th keeps its day after February", schedule("2023-01-30"), "2023-03-30", {"2023-01-30", "2023-02-28", "2023-03-30"}},
      {"every 2 weeks across a year boundary",
       schedule("2024-12-13", 2, "semaine"),
       "2025-01-24",
       {"2024-12-13", "2024-12-27", "2025-01-10", "2025-01-24"}},
      {"every 3 days across February", schedule("2024-02-26", 3, "jour"), "2024-03-04", {"2024-02-26", "2024-02-29", "2024-03-03"}},
      {"the 29th of February yearly", leapDay, "2028-03-01", {"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}},
      {"every 2 months", schedule("2024-11-05", 2), "2025-05-05", {"2024-11-05", "2025-01-05", "2025-03-05", "2025-05-05"}},
      {"an end by count", byCount, "2025-01-01", {"2024-01-15", "2024-02-15", "2024-03-15"}},
      {"an end by date", byDate, "2025-01-01", {"2024-01-15", "2024-02-15"}},
      {"a first date after the bound", schedule("2024-06-01"), "2024-05-31", {}},
      {"a first date that is no date", schedule("2024-02-30"), "2025-01-01", {}},
  };
  for (const DatesCase& c : cases) EXPECT_EQ(dueDates(c.s, c.upTo), c.expected) << c.name;
}

TEST(ScheduleRules, FirstDueDateFromSkipsAheadWithoutChangingTheDay) {
  Schedule s = schedule("2020-01-31");
  EXPECT_EQ(firstDueDateFrom(s, "2024-02-01"), "2024-02-29");
  EXPECT_EQ(firstDueDateFrom(s, "2024-03-01"), "2024-03-31");
  // A bound before the start gives the first date itself.
  EXPECT_EQ(firstDueDateFrom(s, "2019-01-01"), "2020-01-31");
  // The two occurrences are 31 January and 29 February 2020, so from 1 March nothing is left.
  s.set("nombre", 2);
  EXPECT_EQ(firstDueDateFrom(s, "2020-03-01"), std::nullopt);
}

TEST(ScheduleRules, OccurrenceIdsNameTheScheduleAndTheDay) {
  EXPECT_EQ(occurrenceId("abc-1", "2025-03-31"), "abc-1:2025-03-31");
  // The date is what follows the last colon, so a schedule id may contain colons itself.
  auto key = readOccurrenceId("abc:def:2025-03-31");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->scheduleId, "abc:def");
  EXPECT_EQ(key->date, "2025-03-31");
  // An ordinary movement id has no date at its end, and a date with no schedule id before it is
  // refused as well.
  EXPECT_FALSE(readOccurrenceId("0f8e2c3a-7a4e-4b8e-9d55-2d9a7c0e1b11"));
  EXPECT_FALSE(readOccurrenceId(":2025-03-31"));
}

TEST(ScheduleRules, AnOccurrenceTheLedgerHoldsIsNeverDueAgain) {
  Schedule s = schedule("2024-01-05");
  std::vector<Schedule> all{s};
  // Posted in January, deleted in February (a tombstone): neither comes back.
  std::vector<Transaction> ledger{movement("loyer:2024-01-05"), movement("loyer:2024-02-05", true)};
  // The bound is inclusive, so 5 April is due. The tombstone in February counts as held just like
  // the live movement in January.
  std::vector<Occurrence> due = pendingOccurrences(all, ledgerOccurrences(ledger), "2024-04-05", Posting::automaticOnly);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, "loyer:2024-03-05");
  EXPECT_EQ(due[1].id, "loyer:2024-04-05");
  EXPECT_EQ(nextOccurrence(s, ledgerOccurrences(ledger)), "2024-03-05");
}

TEST(ScheduleRules, ARhythmChangedLaterDoesNotFillThePastAgain) {
  // Posted on the 5th up to March, then moved to the 20th: January and February's 20th never come.
  Schedule s = schedule("2024-01-20");
  // The latest occurrence held, 5 March, acts as a floor: 20 January and 20 February lie before it
  // and are dropped, 20 March lies after it.
  std::vector<Transaction> ledger{movement("loyer:2024-01-05"), movement("loyer:2024-02-05"), movement("loyer:2024-03-05")};
  std::vector<Occurrence> due = pendingOccurrences({s}, ledgerOccurrences(ledger), "2024-03-31", Posting::automaticOnly);
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].date, "2024-03-20");
}

TEST(ScheduleRules, PausedDeletedAndConfirmedSchedulesPostNothingByThemselves) {
  // The three differ only in their flag and id, so the ids in the result tell which one got
  // through.
  Schedule paused = schedule("2024-01-05"), deleted = schedule("2024-01-05"), toConfirm = schedule("2024-01-05");
  paused.set("id", "a");
  paused.set("pause", true);
  deleted.set("id", "b");
  deleted.set("deletedAt", "2024-01-02T00:00:00.000Z");
  toConfirm.set("id", "c");
  toConfirm.set("confirmer", true);
  std::vector<Schedule> all{paused, deleted, toConfirm};
  LedgerOccurrences none;
  EXPECT_TRUE(pendingOccurrences(all, none, "2024-02-05", Posting::automaticOnly).empty());
  // Posting::all adds the schedule awaiting confirmation, for 5 January and 5 February. The paused
  // and the deleted ones stay out even here.
  std::vector<Occurrence> every = pendingOccurrences(all, none, "2024-02-05", Posting::all);
  ASSERT_EQ(every.size(), 2u);
  EXPECT_EQ(every[0].id, "c:2024-01-05");
}

TEST(ScheduleRules, ResumingStartsFromTheResumeDate) {
  Schedule s = schedule("2024-01-05");
  // Dates before depuis are skipped, not caught up: January to March are gone, and 5 April and 5
  // May remain.
  s.set("depuis", "2024-04-01");
  std::vector<Occurrence> due = pendingOccurrences({s}, {}, "2024-05-31", Posting::automaticOnly);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].date, "2024-04-05");
}

TEST(ScheduleRules, AnOccurrenceIsAMovementOfItsSchedule) {
  Schedule s = schedule("2024-03-27");
  // An Occurrence points to its schedule, so the schedule must outlive it. The id and date come
  // from the occurrence, the amount and categories from the schedule, and the cycle is that of the
  // occurrence's date.
  Transaction t = occurrenceMovement(Occurrence{"loyer:2024-03-27", "2024-03-27", &s});
  EXPECT_EQ(t.id, "loyer:2024-03-27");
  EXPECT_EQ(t.cycle, "2024 avril");
  EXPECT_EQ(t.montant, -850);
  EXPECT_EQ(t.panier, "Besoin");
  EXPECT_EQ(t.sousCategorie, "Logement");
}

TEST(ScheduleRules, RhythmInWords) {
  // An interval of 1 drops the number, the first of the month is written 1er, and weeks take the
  // feminine. The day is named for months and years only.
  const std::vector<std::pair<Schedule, std::string>> cases{
      {schedule("2024-01-05"), "Tous les mois, le 5"},
      {schedule("2024-01-01", 3), "Tous les 3 mois, le 1er"},
      {schedule("2024-01-05", 2, "semaine"), "Toutes les 2 semaines"},
      {schedule("2024-01-05", 1, "semaine"), "Toutes les semaines"},
      {schedule("2024-01-05", 1, "jour"), "Tous les jours"},
      {schedule("2024-01-05", 10, "jour"), "Tous les 10 jours"},
      {schedule("2024-08-15", 1, "an"), "Tous les ans, le 15 août"},
      {schedule("2024-03-01", 2, "an"), "Tous les 2 ans, le 1er mars"},
  };
  for (const auto& [s, words] : cases) EXPECT_EQ(rhythmInWords(s), words);
}

TEST(Schedule, RoundTripKeepsUnknownMembersAndWrongTypes) {
  json::Value stored = json::parse(R"({"zeta": 1, "id": "s1", "tous": "deux", "unite": "semaine", "montant": -12.5})");
  Schedule s = scheduleFromJson(stored);
  EXPECT_EQ(s.tous, 1);  // a wrong-typed rhythm reads as 1…
  EXPECT_EQ(s.unite, "semaine");
  EXPECT_EQ(json::write(scheduleToJson(s)), json::write(stored));  // …and is written back as it came
  // Setting one member adds it at the end and leaves the others as stored, the wrong-typed tous
  // included.
  s.set("pause", true);
  EXPECT_EQ(json::write(scheduleToJson(s)),
            json::write(json::parse(R"({"zeta": 1, "id": "s1", "tous": "deux", "unite": "semaine", "montant": -12.5, "pause": true})")));
  // An element that is no object still takes a place in the list and is written back unchanged.
  std::vector<Schedule> list = schedulesFromJson(json::parse(R"([3, {"id": "x"}])"));
  EXPECT_EQ(json::write(schedulesToJson(list)), json::write(json::parse(R"([3, {"id": "x"}])")));
}

TEST(Schedule, MergeKeepsTheLaterRecordAndTheLocalOneOnTies) {
  // The deletion date is set only when given, so live records have no such member at all.
  auto rec = [](std::string id, std::string updatedAt, std::string description, std::string deletedAt = "") {
    Schedule s;
    s.set("id", json::Value(id));
    s.set("description", json::Value(description));
    s.set("updatedAt", json::Value(updatedAt));
    if (!deletedAt.empty()) s.set("deletedAt", json::Value(deletedAt));
    return s;
  };
  std::vector<Schedule> local{rec("a", "2024-01-02T00:00:00.000Z", "local"), rec("b", "2024-01-01T00:00:00.000Z", "local"),
                              rec("c", "2024-01-01T00:00:00.000Z", "local")};
  // The remote list is in another order and has one record more. The merge keeps the local order
  // and adds d at the end.
  std::vector<Schedule> remote{rec("b", "2024-01-01T00:00:00.000Z", "remote"), rec("a", "2024-01-03T00:00:00.000Z", "remote"),
                               rec("c", "2024-01-01T00:00:00.000Z", "remote", "2024-01-05T00:00:00.000Z"),
                               rec("d", "2024-01-01T00:00:00.000Z", "remote")};
  std::vector<Schedule> merged = mergeSchedules(local, remote);
  ASSERT_EQ(merged.size(), 4u);
  EXPECT_EQ(merged[0].description, "remote");  // later
  EXPECT_EQ(merged[1].description, "local");   // tie
  // Both copies of c have the same updatedAt, so it is the deletion date that makes the remote one
  // later.
  EXPECT_TRUE(merged[2].deleted());             // the later deletion wins
  EXPECT_EQ(merged[3].id, "d");
  // Merging the other way round puts b first and keeps its remote description, since the tie goes
  // to whichever list is local. sameSchedules must therefore ignore both the order and such a
  // difference between records of equal time.
  EXPECT_TRUE(sameSchedules(merged, mergeSchedules(remote, local)));
  EXPECT_FALSE(sameSchedules(merged, local));
}

}  // namespace
}  // namespace fendix
