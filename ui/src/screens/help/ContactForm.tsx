// The contact form of the help page: name, e-mail, topic and message, sent to
// the service signed in or not.

import { useState, type FormEvent } from "react";

import { AccountApi, contactLimits, contactTopics, type ContactTopic } from "../../engine/account";
import { ApiError } from "../../engine/errors";
import { failureText } from "../../engine/signIn";
import { appStore } from "../../engine/store";
import { isValidEmail } from "../../i18n/checks";
import { useT } from "../../i18n/useT";
import { apiErrorText } from "../actions";
import { Notice, Spinner } from "../components/bits";
import { Field, TextArea, TextField } from "../components/fields";
import { BUTTON_GHOST, BUTTON_PRIMARY, INPUT_CLASS } from "../components/looks";

type ContactField = "name" | "email" | "message";

export function ContactForm() {
  const t = useT();
  const [name, setName] = useState("");
  const [email, setEmail] = useState(() => appStore.getState().user?.email ?? "");
  const [topic, setTopic] = useState<ContactTopic>("support");
  const [message, setMessage] = useState("");
  const [errors, setErrors] = useState<Partial<Record<ContactField, string>>>({});
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [sent, setSent] = useState(false);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (busy) return;
    const found: Partial<Record<ContactField, string>> = {};
    if (name.trim().length === 0) found.name = t("support.nameRequired");
    if (!isValidEmail(email)) found.email = t("auth.emailInvalid");
    if (message.trim().length < contactLimits.minMessageChars) found.message = t("support.messageShort", { min: contactLimits.minMessageChars });
    setErrors(found);
    setFormError(null);
    if (Object.keys(found).length > 0) return;
    setBusy(true);
    try {
      await AccountApi.contact({
        name: name.trim(),
        email: email.trim(),
        topic,
        message: message.trim(),
        locale: appStore.getState().settings.lang,
      });
      setSent(true);
    } catch (error) {
      setFormError(error instanceof ApiError ? apiErrorText(error) : failureText(error));
    } finally {
      setBusy(false);
    }
  }

  if (sent) {
    return (
      <div data-contact="sent" className="space-y-3">
        <Notice tone="success">{t("support.sent")}</Notice>
        <button
          type="button"
          className={BUTTON_GHOST}
          onClick={() => {
            setMessage("");
            setSent(false);
          }}
        >
          {t("support.send")}
        </button>
      </div>
    );
  }

  return (
    <form data-contact="form" noValidate onSubmit={(event) => void submit(event)} className="space-y-3">
      {formError ? <Notice tone="error">{formError}</Notice> : null}
      <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
        <TextField
          name="name"
          label={t("support.name")}
          value={name}
          maxLength={contactLimits.maxNameChars}
          error={errors.name}
          onChange={(event) => setName(event.target.value)}
        />
        <TextField
          name="email"
          type="email"
          label={t("support.email")}
          value={email}
          error={errors.email}
          onChange={(event) => setEmail(event.target.value)}
        />
      </div>
      <Field label={t("support.topic")} htmlFor="contact-topic">
        <select
          id="contact-topic"
          name="topic"
          value={topic}
          onChange={(event) => setTopic(event.target.value as ContactTopic)}
          className={`${INPUT_CLASS} py-2 text-[13.5px]`}
        >
          {contactTopics.map((value) => (
            <option key={value} value={value}>
              {t(`support.topics.${value}`)}
            </option>
          ))}
        </select>
      </Field>
      <TextArea
        name="message"
        rows={5}
        label={t("support.message")}
        value={message}
        maxLength={contactLimits.maxMessageChars}
        hint={t("support.messageHint", { min: contactLimits.minMessageChars, max: contactLimits.maxMessageChars })}
        error={errors.message}
        onChange={(event) => setMessage(event.target.value)}
      />
      <button type="submit" className={BUTTON_PRIMARY} disabled={busy}>
        {busy ? <Spinner /> : null}
        {t("support.send")}
      </button>
    </form>
  );
}
