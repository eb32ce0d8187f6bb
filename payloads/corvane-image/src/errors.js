// Failures whose text is meant for the AI client. Anything else is answered with GENERAL_FAILURE.
export class ImageError extends Error {
  constructor(message, httpStatus) {
    super(message);
    this.name = "ImageError";
    if (httpStatus !== undefined) this.httpStatus = httpStatus;
  }
}

export class WorkspaceError extends Error {
  constructor(message) {
    super(message);
    this.name = "WorkspaceError";
  }
}

export const GENERAL_FAILURE = "操作未完成，请检查本地目录或连接。不会自动重新生成。";

export function clientText(error) {
  return error instanceof ImageError || error instanceof WorkspaceError ? error.message : GENERAL_FAILURE;
}
