// The theme: constants, type, motion, icons and the shared controls.
export * from "./tokens";
export * from "./fonts";
export * from "./type";
export * from "./motion";
export * from "./icons";
export { Icon } from "./Icon";
export { Txt, Heading, FitText, fitScale } from "./text";
export {
  Press,
  Button,
  TextLink,
  BackButton,
  Toggle,
  SwitchTrack,
  type ButtonKind,
} from "./controls";
export { Hairline, Group, Row, SwitchRow } from "./lists";
export { Chip, Tag, Notice, TONES, type Tone } from "./chips";
export { Field } from "./Field";
export { ConfirmDialog, type ConfirmDialogProps } from "./Dialog";
export { Screen, ScrollScreen, headerProgress } from "./frames";
export { watchAccessibleNames } from "./accessibleNames";
