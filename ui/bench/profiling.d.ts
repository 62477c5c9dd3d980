// React's profiling build of the DOM client: the same interface as "react-dom/client".
declare module "react-dom/profiling" {
  export * from "react-dom/client";
}
