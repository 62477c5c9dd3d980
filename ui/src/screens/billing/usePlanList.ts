// The plan list of the plan tab, the checkout and the signed-out plans
// dialog: with the account overview loaded beside it where a user is signed
// in (both must succeed).

import { AccountApi } from "../../engine/account";
import { loadAccount } from "../../engine/accountState";
import { ApiError } from "../../engine/errors";
import { useLoad, type Loaded } from "../components/hooks";
import { readPlanList, type PlanList } from "./billingData";

async function planList(withAccount: boolean): Promise<PlanList> {
  const [reply] = await Promise.all([AccountApi.plans(), withAccount ? loadAccount() : null]);
  const list = readPlanList(reply);
  if (list === null) throw new ApiError("invalid_response", 200);
  return list;
}

export function usePlanList(withAccount: boolean): Loaded<PlanList> {
  return useLoad(() => planList(withAccount));
}
