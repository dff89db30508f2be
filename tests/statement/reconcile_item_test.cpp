#include <gtest/gtest.h>

#include "statement/reconcile_item.h"

namespace fendix {
namespace {

ReconcileItem item(std::string id, std::string updatedAt, std::optional<std::string> resolvedAt = std::nullopt,
                   std::string type = "missing-bank") {
  ReconcileItem i;
  i.id = std::move(id);
  i.type = std::move(type);
  i.txId = "t";
  i.updatedAt = std::move(updatedAt);
  i.resolvedAt = std::move(resolvedAt);
  return i;
}

TEST(MergeReconcileItems, LaterCopyWinsOnlyWhenStrictlyNewerAndResolutionsStick) {
  // Pending F at T1 first, F resolved at T0 < T1 second: content of the first, resolved.
  auto merged = mergeReconcileItems({item("F", "T1", std::nullopt, "missing-app")}, {item("F", "T0", "T0")});
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].type, "missing-app");
  EXPECT_EQ(merged[0].resolvedAt, "T0");

  // Equal times: the copy met first stays, with the later copy's resolvedAt.
  merged = mergeReconcileItems({item("F", "T1", std::nullopt, "missing-app")}, {item("F", "T1", "R")});
  EXPECT_EQ(merged[0].type, "missing-app");
  EXPECT_EQ(merged[0].resolvedAt, "R");

  // A newer pending copy keeps the older copy's resolution.
  merged = mergeReconcileItems({item("F", "T1", "R")}, {item("F", "T2", std::nullopt, "amount-diff")});
  EXPECT_EQ(merged[0].type, "amount-diff");
  EXPECT_EQ(merged[0].updatedAt, "T2");
  EXPECT_EQ(merged[0].resolvedAt, "R");

  // The same id twice in one list: once, at its first place; new ids appended in order.
  merged = mergeReconcileItems({item("A", "1"), item("B", "1"), item("A", "2")}, {item("C", "1"), item("B", "0")});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].id, "A");
  EXPECT_EQ(merged[0].updatedAt, "2");
  EXPECT_EQ(merged[1].id, "B");
  EXPECT_EQ(merged[1].updatedAt, "1");
  EXPECT_EQ(merged[2].id, "C");
}

TEST(PendingAndResolved, EmptyResolvedAtIsPendingAndMarkingStampsEveryCopy) {
  std::vector<ReconcileItem> items = {item("A", "1"), item("B", "1", ""), item("C", "1", "2"), item("A", "1")};
  std::vector<std::string> pendingIds;
  for (const ReconcileItem& i : pendingItems(items)) pendingIds.push_back(i.id);
  EXPECT_EQ(pendingIds, (std::vector<std::string>{"A", "B", "A"}));

  auto marked = markResolved(items, "A", "N");
  for (std::size_t i : {0u, 3u}) {
    EXPECT_EQ(marked[i].resolvedAt, "N");
    EXPECT_EQ(marked[i].updatedAt, "N");
  }
  EXPECT_EQ(marked[1], items[1]);
  EXPECT_EQ(markResolved(items, "unknown", "N"), items);
}

TEST(ReconcileItemJson, RoundTripKeepsUnknownMembersAndSkipsNonObjects) {
  const char* text = R"([
  {
    "id": "m:2024-03-05|-45.00|café:t1",
    "type": "amount-diff",
    "statement": {
      "date": "2024-03-05",
      "montant": -45,
      "libelle": "Café",
      "hash": "2024-03-05|-45.00|café"
    },
    "txId": "t1",
    "updatedAt": "2024-04-01T10:00:00.000Z",
    "resolvedAt": "2024-04-02T10:00:00.000Z",
    "note": [
      1
    ]
  },
  {
    "id": "b:t2",
    "type": "missing-bank",
    "txId": "t2",
    "updatedAt": "2024-04-01T10:00:00.000Z"
  }
])";
  std::string withNumber(text);
  withNumber.insert(withNumber.size() - 2, ",\n  3");  // an element that is no object
  auto items = reconcileItemsFromJson(json::parse(withNumber));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].statement->montant, -45);
  EXPECT_FALSE(items[0].pending());
  EXPECT_FALSE(items[1].statement);
  EXPECT_EQ(json::write(reconcileItemsToJson(items)), text);
}

}  // namespace
}  // namespace fendix
