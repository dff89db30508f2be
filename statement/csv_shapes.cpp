/*
 * Judges a table by its cells or by its header names. holdsOperations applies holdsDateAndAmount
 * to the header line and then to the rows, stopping at the first hit and reusing one CsvRow
 * throughout.
 */
#include "statement/csv_shapes.h"

#include "statement/column_mapping.h"
#include "statement/statement_amount.h"
#include "statement/statement_date.h"

namespace fendix {

bool holdsDateAndAmount(const CsvRow& row) {
  bool date = false, amount = false;
  for (std::size_t c = 0; c < row.size() && !(date && amount); ++c) {
    std::string_view cell = row[c];
    if (cell.empty()) continue;
    if (!date && isDateLike(cell))
      date = true;
    else if (!amount && isAmountLike(cell))
      amount = true;
  }
  return date && amount;
}

bool holdsOperations(const ParsedCsv& csv) {
  CsvRow row;
  // In a table without headers, the line taken as header may itself be an operation.
  splitCsvLineInto(csv.headerLine(), csv.delimiter(), row);
  if (holdsDateAndAmount(row)) return true;
  for (std::size_t r = 0; r < csv.rowCount(); ++r) {
    csv.readRow(r, row);
    if (holdsDateAndAmount(row)) return true;
  }
  return false;
}

// An ISIN header settles it alone. Otherwise both others are needed: "Quantité" with "Cours"
// passes, "Quantité" alone does not.
bool isSecuritiesHeader(const std::vector<std::string>& headers) {
  bool quantity = false, price = false;
  for (const std::string& h : headers) {
    std::string name = normalizeHeader(h);
    if (name == "isin" || name.starts_with("isin ") || name.starts_with("code isin")) return true;
    quantity = quantity || name.starts_with("quantite") || name.starts_with("quantity") || name == "qte";
    price = price || name.starts_with("cours") || name.starts_with("prix unitaire") || name == "price" ||
            name.starts_with("unit price");
  }
  return quantity && price;
}

}  // namespace fendix
