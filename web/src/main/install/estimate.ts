/** How often the progress estimate of a tool action moves. */
export const ESTIMATE_TICK_MS = 520;

/** The next estimate: a step of a tenth of what is left to 91 (at least 1), never past 90. */
export function nextEstimate(r: number): number {
  return Math.min(90, r + Math.max(1, Math.floor((91 - r) / 10 + 0.5)));
}
