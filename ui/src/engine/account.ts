// The account client: the page's side of the service's allowed calls, and the
// data of the legal and support screens.

import type { JsonObject, JsonValue } from "./json";
import { apiCall } from "./service";
import { cutUnits } from "./text";

export const AccountApi = {
  signup: (form: JsonObject): Promise<JsonValue> => apiCall("POST", "/api/auth/signup", form),
  forgot: (email: string): Promise<JsonValue> => apiCall("POST", "/api/auth/password/forgot", { email }),
  reset: (token: string, password: string): Promise<JsonValue> =>
    apiCall("POST", "/api/auth/password/reset", { token, password }),
  verify: (token: string): Promise<JsonValue> => apiCall("POST", "/api/auth/verify", { token }),
  confirmEmail: (token: string): Promise<JsonValue> => apiCall("POST", "/api/auth/email/confirm", { token }),
  resendVerification: (): Promise<JsonValue> => apiCall("POST", "/api/auth/verify/resend"),
  me: (): Promise<JsonValue> => apiCall("GET", "/api/auth/me"),
  setLocale: (locale: string): Promise<JsonValue> => apiCall("POST", "/api/locale", { locale }),
  overview: (): Promise<JsonValue> => apiCall("GET", "/api/account"),
  usage: (): Promise<JsonValue> => apiCall("GET", "/api/usage"),
  changeEmail: (newEmail: string, password: string): Promise<JsonValue> =>
    apiCall("POST", "/api/account/email", { newEmail, password }),
  changePassword: (currentPassword: string, newPassword: string): Promise<JsonValue> =>
    apiCall("POST", "/api/account/password", { currentPassword, newPassword }),
  preferences: (): Promise<JsonValue> => apiCall("GET", "/api/account/preferences"),
  setPreferences: (flag: boolean): Promise<JsonValue> =>
    apiCall("PATCH", "/api/account/preferences", { clearLocalChatsOnLogout: flag }),
  exportData: (): Promise<JsonValue> => apiCall("GET", "/api/account/export"),
  consents: (): Promise<JsonValue> => apiCall("GET", "/api/account/consents"),
  sessions: (): Promise<JsonValue> => apiCall("GET", "/api/account/sessions"),
  revokeOtherSessions: (): Promise<JsonValue> => apiCall("DELETE", "/api/account/sessions"),
  deleteAccount: (password: string): Promise<JsonValue> => apiCall("DELETE", "/api/account", { password }),
  billingProfile: (): Promise<JsonValue> => apiCall("GET", "/api/account/billing-profile"),
  saveBillingProfile: (profile: JsonObject): Promise<JsonValue> =>
    apiCall("PUT", "/api/account/billing-profile", profile),
  deleteBillingProfile: (): Promise<JsonValue> => apiCall("DELETE", "/api/account/billing-profile"),
  cancelSubscription: (): Promise<JsonValue> => apiCall("POST", "/api/account/subscription/cancel"),
  plans: (): Promise<JsonValue> => apiCall("GET", "/api/plans"),
  billingOptions: (): Promise<JsonValue> => apiCall("GET", "/api/billing/options"),
  orders: (): Promise<JsonValue> => apiCall("GET", "/api/billing/orders"),
  checkout: (planKey: string, fields: JsonObject, corporateInvoice?: JsonValue): Promise<JsonValue> => {
    const body: JsonObject = { planKey, ...fields };
    if (corporateInvoice !== undefined) body["corporateInvoice"] = corporateInvoice;
    return apiCall("POST", "/api/billing/checkout", body);
  },
  cryptoCheckout: (plan: string, fields: JsonObject): Promise<JsonValue> =>
    apiCall("POST", "/api/billing/crypto/checkout", { plan, ...fields, acceptCryptoTerms: true }),
  cryptoOrder: (id: string): Promise<JsonValue> =>
    apiCall("GET", `/api/billing/crypto/orders/${encodeURIComponent(id)}`),
  legalDoc: (slug: string, locale: string): Promise<JsonValue> =>
    apiCall("GET", `/api/legal/${encodeURIComponent(slug)}?locale=${encodeURIComponent(locale)}`),
  contact: (form: JsonObject): Promise<JsonValue> => apiCall("POST", "/api/contact", form),
  report: (form: JsonObject): Promise<JsonValue> => apiCall("POST", "/api/reports", form),
};

/** Legal document keys (the slug of `legalDoc`) and their keys in the service's consent records. */
export const legalDocuments = {
  terms: "kullanim-kosullari",
  privacy: "gizlilik-politikasi",
  "personal-data-notice": "kvkk-aydinlatma-metni",
  cookies: "cerez-politikasi",
  "distance-sales": "mesafeli-satis-sozlesmesi",
  "pre-contract-information": "on-bilgilendirme-formu",
  refunds: "iptal-ve-iade",
  "acceptable-use": "kabul-edilebilir-kullanim",
} as const;

export type LegalDocKey = keyof typeof legalDocuments;

export const contactTopics = ["general", "support", "billing", "privacy", "abuse", "other"] as const;
export type ContactTopic = (typeof contactTopics)[number];

export const contactLimits = {
  maxNameChars: 120,
  minMessageChars: 10,
  maxMessageChars: 5_000,
} as const;

export const reportReasons = ["csam", "illegal", "harassment", "other"] as const;
export type ReportReason = (typeof reportReasons)[number];

/** The reported content and its context are sent cut to this many characters. */
export const maxReportTextChars = 20_000;

export function cutReportText(text: string): string {
  return cutUnits(text, maxReportTextChars);
}
