// Deployment values for this build; the profile is chosen by KESTRUN_PROFILE at build time.
export interface DeploymentPlace {
  ipv4: string;
  host: string;
}

export interface Deployment {
  api_base: string;
  site: string;
  support_email: string;
  company: string;
  places: { fr: DeploymentPlace; my: DeploymentPlace; id: DeploymentPlace };
  service_domain: string;
  update_hosts: string[];
  web_domain: string;
  probe_target: { ipv4: string; port: number };
  public_ip_url: string;
}

export const DEPLOYMENT: Deployment = __KESTRUN_DEPLOYMENT__;
export const API_BASE = DEPLOYMENT.api_base;
export const SITE = DEPLOYMENT.site;
export const SUPPORT_EMAIL = DEPLOYMENT.support_email;
export const COMPANY = DEPLOYMENT.company;
export const WEB_DOMAIN = DEPLOYMENT.web_domain;
export const SERVICE_DOMAIN = DEPLOYMENT.service_domain;
export const UPDATE_HOSTS: readonly string[] = DEPLOYMENT.update_hosts;
export const PUBLIC_IP_URL = DEPLOYMENT.public_ip_url;
/** The sing-box release shipped with the helper (deploy/engine-version). */
export const ENGINE_VERSION: string = __KESTRUN_ENGINE_VERSION__;
