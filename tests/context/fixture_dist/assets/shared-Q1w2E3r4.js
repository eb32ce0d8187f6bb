export function r(el,text){const p=document.createElement("p");p.textContent=text;el.appendChild(p);}
