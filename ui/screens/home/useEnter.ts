// Home's entrances: a class that plays one, or none with reduced motion.
import { useReducedMotion } from "../../theme";

export function useEnter(name: string): string | undefined {
  return useReducedMotion() ? undefined : name;
}
