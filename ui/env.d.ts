// Deployment values baked in by Vite from deploy/profiles/<profile>.json.
declare const __KESTRUN_DEPLOYMENT__: import("./logic/deployment").Deployment;
