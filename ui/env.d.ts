// Deployment values baked in by Vite from deploy/profiles/<profile>.json.
declare const __KESTRUN_DEPLOYMENT__: import("./logic/deployment").Deployment;
// The engine release from deploy/engine-version, for the licences list.
declare const __KESTRUN_ENGINE_VERSION__: string;
