// A movement as the dashboard's recent list and the history show it: texts already
// formatted by the engine, colours as theme tokens.
export interface MovementRow {
  id: string;
  date: string;
  description: string;
  sousCategorie: string;
  color: string;
  amount: string;
  amountColor: string;
}
