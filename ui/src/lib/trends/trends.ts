// The trends card's view model, as the engine's trendsView gives it: texts final,
// colours as theme tokens, and the numbers the charts are drawn from.

export interface Figure {
  text: string;
  color: string;
}

export interface Axis {
  min: number;
  max: number;
  ticks: { value: number; text: string }[];
}

export interface BasketPoint {
  panier: string;
  color: string;
  share: number | null; // none without positive income (shareText is then "—")
  target: number;
  shareText: string;
  targetText: string;
  amounts: string;
  bon: boolean;
  gap: Figure;
  offTrack?: Figure;
}

export interface TrendCycle {
  cycle: string;
  month: string;
  year: string;
  revenus: number;
  depenses: number;
  taux: number;
  income: string;
  expenses: string;
  net: Figure;
  rate: Figure;
  paniers: BasketPoint[];
}

export interface TrendAverage {
  title: string;
  income: string;
  expenses: string;
  net: Figure;
  rate: Figure;
  paniers: BasketPoint[];
}

export interface Trends {
  count: number;
  series: { label: string; color: string }[];
  moneyAxis?: Axis;
  rateAxis?: Axis;
  shareAxis?: Axis;
  cycles?: TrendCycle[];
  average?: TrendAverage;
}

// Vertical position of a value on an axis drawn from `top` over `height` pixels; values
// beyond the axis stay at its edge.
export function scaleY(axis: Axis, top: number, height: number) {
  const span = axis.max - axis.min || 1;
  return (v: number) => top + ((axis.max - Math.min(axis.max, Math.max(axis.min, v))) / span) * height;
}

export const color = (token: string) => `var(${token})`;

// A tap leaves its cycle's figures shown: on a touch screen the pointer leaves as soon as
// the finger lifts.
export const leftByMouse = (e: PointerEvent) => e.pointerType !== 'touch';
