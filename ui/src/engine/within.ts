/** What `within` answers for a call that had not answered in time. */
export const unanswered = Symbol("unanswered");

/** The call's answer, or `unanswered` once `ms` have passed without one (the call itself goes on). */
export async function within<T>(call: Promise<T>, ms: number): Promise<T | typeof unanswered> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = new Promise<typeof unanswered>((resolve) => {
    timer = setTimeout(() => resolve(unanswered), ms);
  });
  try {
    return await Promise.race([call, waited]);
  } finally {
    clearTimeout(timer);
  }
}
